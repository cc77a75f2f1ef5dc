#pragma once

// The group information screen's behaviour: loads the group and its members,
// decides the admin controls, runs the member actions (make or dismiss admin,
// remove), gathers the people who can be added, saves the name and
// description, changes the photo and leaves the group.

#include "core/media/ImagePicker.h"
#include "features/groups/data/GroupReaders.h"
#include "features/groups/models/MapRowsModel.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <functional>
#include <optional>

namespace nolu {

class GroupRepository;

// What the screen reaches; tests put their own in place before a screen is made.
struct GroupInfoDeps {
    std::function<GroupRepository &()> groups;
    std::function<std::optional<QString>()> ownId;
    std::function<ImagePicker &()> picker;
    std::function<void(QString path)> push;
    std::function<void()> pop;
    // After a leave, before this page closes: the group goes from the
    // conversation list, so its open chats stop asking about it.
    std::function<void(QString groupId)> left;
    // Then, with this page closed: the group's chat page, when it is on top.
    std::function<void(QString groupId)> closeChat;
    // After a saved name or photo: the list (and an open chat's header) catches up.
    std::function<void()> changed;

    static GroupInfoDeps system();
    static GroupInfoDeps &current();
};

class GroupInfoController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY groupIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasGroup READ hasGroup NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString photo READ photo NOTIFY changed)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(nolu::MapRowsModel *members READ members CONSTANT)
    Q_PROPERTY(nolu::MapRowsModel *candidates READ candidates CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The photo picked in the edit sheet, sent with its Save; empty when none.
    Q_PROPERTY(QUrl pickedPhoto READ pickedPhoto NOTIFY pendingPhotoChanged)

public:
    explicit GroupInfoController(QObject *parent = nullptr);
    GroupInfoController(GroupInfoDeps deps, QObject *parent = nullptr);
    ~GroupInfoController() override;

    QString groupId() const { return m_groupId; }
    void setGroupId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasGroup() const { return m_group.has_value(); }
    QString name() const { return m_details.name; }
    QString description() const { return m_details.description; }
    QString photo() const { return m_details.photo; }
    int memberCount() const { return int(m_members.size()); }
    bool isAdmin() const { return m_isAdmin; }
    MapRowsModel *members() { return &m_memberRows; }
    MapRowsModel *candidates() { return &m_candidateRows; }
    bool saving() const { return m_saving; }
    QString pendingPhoto() const { return m_pendingPhoto; }
    QUrl pickedPhoto() const { return m_pendingPhoto.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_pendingPhoto); }
    // The group map as loaded (for the edit sheet's inputs).
    Q_INVOKABLE QString groupText(const QString &key) const;

    Q_INVOKABLE void start();
    QCoro::Task<> load();

    // "make_admin", "dismiss_admin" or "kick" on a member row.
    Q_INVOKABLE QCoro::QmlTask memberAction(const QString &value, const QString &userId, const QString &name);
    QCoro::Task<> memberActionTask(QString value, QString userId, QString name);
    // A tap on a member row: another user's profile; nothing on the own row.
    Q_INVOKABLE void openMember(const QString &userId);
    // A tap on the header photo: "view", "edit" or "none".
    Q_INVOKABLE QString photoTapAction() const;

    // Fills `candidates`; resolves to true when the screen is still shown.
    Q_INVOKABLE QCoro::QmlTask gatherCandidates();
    QCoro::Task<bool> gatherCandidatesTask();
    Q_INVOKABLE QCoro::QmlTask addMembers(const QStringList &userIds);
    QCoro::Task<> addMembersTask(QStringList userIds);

    // The edit sheet's Save: the name and description, then the picked photo
    // when there is one. Resolves to true when the sheet should close.
    Q_INVOKABLE QCoro::QmlTask saveDetails(const QString &name, const QString &description);
    QCoro::Task<bool> saveDetailsTask(QString name, QString description);
    // Picks a photo for the sheet's Save; nothing is sent yet, so what was
    // typed in the sheet stays. Resolves to true when one was picked.
    Q_INVOKABLE QCoro::QmlTask pickPhoto();
    QCoro::Task<bool> pickPhotoTask();
    // The sheet opens without the photo picked the last time it was shown.
    Q_INVOKABLE void discardPickedPhoto();

    Q_INVOKABLE QCoro::QmlTask leave();
    QCoro::Task<> leaveTask();

    const QList<groups::MemberEntry> &memberEntries() const { return m_members; }

Q_SIGNALS:
    void groupIdChanged();
    void changed();
    void savingChanged();
    void pendingPhotoChanged();
    // kind: "error" (red), "success" or "info"; durationMs 0 for the default.
    void notice(const QString &text, const QString &kind, int durationMs);

private:
    void rebuildMembers();
    void setSaving(bool saving);
    void setPendingPhoto(const QString &path);
    QCoro::Task<> reloadWithPhoto();

    GroupInfoDeps m_deps;
    QString m_groupId;
    std::optional<QJsonObject> m_group;
    groups::GroupDetails m_details;
    QList<groups::MemberEntry> m_members;
    std::optional<QString> m_ownId;
    bool m_loading = true;
    bool m_isAdmin = false;
    bool m_saving = false;
    QString m_pendingPhoto;
    bool m_started = false;
    MapRowsModel m_memberRows;
    MapRowsModel m_candidateRows;
    quint64 m_loadGeneration = 0;
};

} // namespace nolu
