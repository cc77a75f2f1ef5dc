#pragma once

// The new-group screen's behaviour: subject and description with their
// limits, the chosen members in the order chosen, the group photo, the
// contact picker (saved contacts and conversation partners, a local filter,
// the server search) and the creation, after which the group's chat replaces
// this screen.

#include "core/media/ImagePicker.h"
#include "features/auth/models/UserModel.h"
#include "features/groups/models/MapRowsModel.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <functional>
#include <optional>

namespace nolu {

class ContactNameService;
class ConversationRepository;
class GroupRepository;

// What the screen reaches; tests put their own in place before a screen is made.
struct CreateGroupDeps {
    std::function<ConversationRepository &()> conversations;
    std::function<GroupRepository &()> groups;
    std::function<ContactNameService &()> names;
    std::function<ImagePicker &()> picker;
    std::function<void(QString path, QVariantMap extras)> replace;

    static CreateGroupDeps system();
    static CreateGroupDeps &current();
};

class CreateGroupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY formChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY formChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString titleLine READ titleLine NOTIFY selectionChanged)
    Q_PROPERTY(QString sectionLine READ sectionLine NOTIFY selectionChanged)
    Q_PROPERTY(nolu::MapRowsModel *selected READ selected CONSTANT)
    Q_PROPERTY(nolu::MapRowsModel *shown READ shown CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY pickerChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY photoChanged)

public:
    static inline const QString kPhotoNotUploaded = QStringLiteral("Group created, but its photo could not be uploaded: ");

    static constexpr int kSubjectMax = 50;
    static constexpr int kDescriptionMax = 200;

    explicit CreateGroupController(QObject *parent = nullptr);
    CreateGroupController(CreateGroupDeps deps, QObject *parent = nullptr);
    ~CreateGroupController() override;

    QString subject() const { return m_subject; }
    void setSubject(const QString &text);
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    bool canCreate() const;
    bool creating() const { return m_creating; }
    int selectedCount() const { return int(m_selected.size()); }
    QString titleLine() const;
    QString sectionLine() const { return QString::number(m_selected.size()) + QStringLiteral(" selected"); }
    MapRowsModel *selected() { return &m_selectedRows; }
    MapRowsModel *shown() { return &m_shownRows; }
    bool loading() const { return m_loading || m_searching; }
    bool hasPhoto() const { return m_photo.has_value(); }
    QUrl photoUrl() const;
    const QList<UserModel> &chosen() const { return m_selected; }
    const QList<UserModel> &candidates() const { return m_candidates; }
    QString lastSearch() const { return m_lastSearch; }

    // The picker's first load: saved contacts, then conversation partners.
    Q_INVOKABLE void start();
    QCoro::Task<> loadSavedContacts();
    // Adds the user with this id (from the listed, the candidate or the chosen
    // users) at the end, or removes every chosen user with it.
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void search(const QString &text);
    QCoro::Task<> searchTask(QString text);
    Q_INVOKABLE QCoro::QmlTask create();
    QCoro::Task<> createTask();
    // ImagePickerService.Camera or .Gallery.
    Q_INVOKABLE QCoro::QmlTask pickAvatar(int source);
    QCoro::Task<> pickAvatarTask(ImageSource source);
    Q_INVOKABLE void removePhoto();

    // The name a row shows, and the line under it.
    QString nameOf(const UserModel &user) const;
    QString subtitleOf(const UserModel &user) const;

Q_SIGNALS:
    void formChanged();
    void selectionChanged();
    void pickerChanged();
    void photoChanged();
    // kind: "error" (red) or "info".
    void notice(const QString &text, const QString &kind);

private:
    void setCreating(bool creating);
    void setLoading(bool loading);
    void setSearching(bool searching);
    void setShown(QList<UserModel> users);
    void refreshRows();
    std::optional<UserModel> findUser(const QString &userId) const;
    void rememberPhones(const QList<UserModel> &users);

    CreateGroupDeps m_deps;
    QString m_subject;
    QString m_description;
    QList<UserModel> m_selected;
    QList<UserModel> m_candidates;
    QList<UserModel> m_shown;
    QString m_lastSearch;
    std::optional<PickedImage> m_photo;
    bool m_creating = false;
    bool m_loading = false;
    bool m_searching = false;
    bool m_started = false;
    MapRowsModel m_selectedRows;
    MapRowsModel m_shownRows;
};

} // namespace nolu
