#pragma once

// Another user's details: the profile loaded once per id, the name the
// address book gives, the info rows, the shared photos of the private chat,
// and the actions (message, add contact, call). The signed-in user's own id
// is not shown here: the screen replaces itself with the own profile.

#include "core/platform/AddressBook.h"
#include "features/auth/models/UserModel.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace nolu {

class UserDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(bool contactBadge READ contactBadge NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString photo READ photo NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY changed)
    Q_PROPERTY(bool noAdditionalInfo READ noAdditionalInfo NOTIFY changed)
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY changed)
    Q_PROPERTY(bool mediaLoading READ mediaLoading NOTIFY changed)
    Q_PROPERTY(QStringList photos READ photos NOTIFY changed)
    // What the media tab shows: "noChat", "locked", "loading", "failed",
    // "empty" or "photos".
    Q_PROPERTY(QString mediaState READ mediaState NOTIFY changed)
    Q_PROPERTY(QString mediaError READ mediaError NOTIFY changed)
    Q_PROPERTY(bool addingContact READ addingContact NOTIFY changed)
    // The user is one of the signed-in user's saved contacts: "Add Contact" is not offered.
    Q_PROPERTY(bool isContact READ isContact NOTIFY changed)

public:
    enum class Phase {
        Loading,
        Own,
        NotFound,
        Loaded,
        Failed, // the load failed: "Could not load this profile", with Retry
    };
    Q_ENUM(Phase)

    static inline const QString kSavedBoth = QStringLiteral("Contact saved to NOLU & Phonebook!");
    static inline const QString kSavedService = QStringLiteral("Contact saved to NOLU");

    explicit UserDetailController(QObject *parent = nullptr);

    QString userId() const { return m_userId; }
    void setUserId(const QString &id);
    Phase phase() const { return m_phase; }
    QString name() const;
    QString displayName() const { return m_user.displayName; }
    bool contactBadge() const { return m_phase == Phase::Loaded && name() != m_user.displayName; }
    QString username() const { return m_user.username.value_or(QString()); }
    QString photo() const { return m_user.profilePhoto.value_or(QString()); }
    bool online() const { return m_user.isOnline; }
    // [{"label", "value", "icon"}] in the card's order.
    QVariantList infoRows() const;
    bool noAdditionalInfo() const { return !m_user.about && !m_user.phoneNumber; }
    QString conversationId() const { return m_conversationId; }
    bool mediaLoading() const { return m_mediaLoading; }
    // Nothing of a locked chat the gate has not opened.
    QStringList photos() const { return mediaReachable() ? m_photos : QStringList(); }
    QString mediaState() const;
    QString mediaError() const { return mediaReachable() ? m_mediaError.value_or(QString()) : QString(); }
    bool addingContact() const { return m_addingContact; }
    bool isContact() const { return m_isContact; }
    const UserModel &user() const { return m_user; }

    // "Message": opens the chat.
    Q_INVOKABLE void startChat();
    // The media tab's "Open Chat": finds the conversation, stays here; for a
    // locked chat, opens it (the chat screen asks for the unlock).
    Q_INVOKABLE void openChatForMedia();
    // The media tab's "Retry" after a failed load.
    Q_INVOKABLE void retryMedia();
    // Loads the profile again after a failed load.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void addContact();
    Q_INVOKABLE void initiateCall(bool video);

    QCoro::Task<> load();
    QCoro::Task<> addContactTask();
    QCoro::Task<> checkContact(quint64 generation);
    QCoro::Task<> loadMedia();

Q_SIGNALS:
    void userIdChanged();
    void changed();

private:
    void resolveConversation();
    void setConversation(const QString &id);
    bool mediaReachable() const;
    void followGate();

    AddressBook &m_book;
    QString m_userId;
    Phase m_phase = Phase::Loading;
    UserModel m_user;
    QString m_conversationId;
    bool m_mediaLoading = false;
    bool m_mediaLoaded = false;
    QStringList m_photos;
    std::optional<QString> m_mediaError;
    quint64 m_mediaGeneration = 0;
    bool m_addingContact = false;
    bool m_isContact = false;
    quint64 m_loadGeneration = 0;
};

} // namespace nolu
