#pragma once

// The contacts screen: the users saved or matched on the service ("NOLU"
// tab) and the address book with each entry's match ("PHONE CONTACTS"). A
// load reads "/contacts" and the address book at the same time, matches the
// book's numbers with the service and then copies registered users missing
// from the book into it. Entries are added and replaced, never removed.

#include "core/platform/AddressBook.h"
#include "features/auth/models/UserModel.h"
#include "features/contacts/ui/PersonRowsModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace nolu {

class ContactsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int registeredCount READ registeredCount NOTIFY changed)
    Q_PROPERTY(QString privacyHint READ privacyHint NOTIFY changed)
    Q_PROPERTY(QString registeredEmptyText READ registeredEmptyText NOTIFY changed)
    Q_PROPERTY(bool offersSync READ offersSync NOTIFY changed)
    Q_PROPERTY(PhoneState phoneState READ phoneState NOTIFY changed)
    Q_PROPERTY(QString phoneEmptyText READ phoneEmptyText NOTIFY changed)
    Q_PROPERTY(nolu::PersonRowsModel *registered READ registered CONSTANT)
    Q_PROPERTY(nolu::PersonRowsModel *phoneContacts READ phoneContacts CONSTANT)
    // Beside the open chat (the wide home): a row's chat opens in that pane
    // (conversationSelected) instead of as a page of its own.
    Q_PROPERTY(bool selectsInPlace MEMBER m_selectsInPlace NOTIFY selectsInPlaceChanged)

public:
    enum class PhoneState {
        PermissionRequired,
        Loading,
        NoContacts,
        NoResults,
        List
    };
    Q_ENUM(PhoneState)

    static inline const QString kInviteFailed = QStringLiteral("Could not open SMS or Share sheet");
    // "Grant Permission" pressed, and the address book stayed shut.
    static inline const QString kNoAccess = QStringLiteral("Contacts could not be opened on this computer");

    explicit ContactsController(QObject *parent = nullptr);
    ~ContactsController() override;

    bool loading() const { return m_loading; }
    bool permissionDenied() const { return m_permissionDenied; }
    QString query() const { return m_query; }
    // Trimmed and in lower case.
    void setQuery(const QString &text);
    int registeredCount() const { return int(m_order.size()); }
    QString privacyHint() const;
    QString registeredEmptyText() const;
    bool offersSync() const { return m_query.isEmpty(); }
    PhoneState phoneState() const;
    QString phoneEmptyText() const;
    PersonRowsModel *registered() { return &m_registeredRows; }
    PersonRowsModel *phoneContacts() { return &m_phoneRows; }

    // The screen opened: the first load.
    Q_INVOKABLE void start();
    // "Refresh contacts".
    Q_INVOKABLE void refresh();
    // "Grant Permission" and "Sync Contacts".
    Q_INVOKABLE void loadDeviceContacts();
    // A registered user, or the matched user of an address-book row.
    Q_INVOKABLE void openChat(const QString &userId);
    Q_INVOKABLE void startCall(const QString &userId, bool video);
    Q_INVOKABLE void inviteContact(const QString &name, const QString &phone);

    // For tests and the steps above.
    QCoro::Task<> loadAll();
    // `asked`: the person pressed for it, and hears when it is refused.
    QCoro::Task<> loadDevice(bool asked = false);
    QCoro::Task<> syncToAddressBook();
    std::optional<UserModel> matchedUser(const AddressBookContact &contact) const;
    std::optional<UserModel> user(const QString &id) const;

Q_SIGNALS:
    void changed();
    void selectsInPlaceChanged();
    void conversationSelected(const QString &conversationId);

private:
    QCoro::Task<> loadSaved();
    QCoro::Task<> matchPhones(QStringList phones);
    void store(const UserModel &user, const std::optional<QString> &phone);
    void rebuild();

    AddressBook &m_book;
    QHash<QString, UserModel> m_users;
    QStringList m_order; // insertion order of the registered users
    QHash<QString, UserModel> m_lookup;
    QList<AddressBookContact> m_device;
    bool m_loading = true;
    bool m_permissionDenied = false;
    bool m_started = false;
    QString m_query;
    bool m_selectsInPlace = false;
    PersonRowsModel m_registeredRows;
    PersonRowsModel m_phoneRows;
};

} // namespace nolu
