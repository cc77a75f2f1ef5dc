/*
 * Loads one group and its members for the information screen and carries out what is done there:
 * role changes, removals, additions, edits, a new photo and leaving. QML calls thin wrappers that
 * turn a coroutine into a QmlTask, and the coroutine talks to the repository through the injected
 * dependencies. load() is the shared path back to fresh state, and most successful changes end by
 * running it. Because the screen can be destroyed during a wait, the coroutines hold a QPointer to
 * the controller and test it before touching members again. setGroupId() has to come before
 * start(), which loads whatever id is stored then.
 */
#include "features/groups/ui/GroupInfoController.h"

#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/utils/ErrorText.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/groups/data/GroupRepository.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <climits>
#include <exception>

Q_LOGGING_CATEGORY(lcGroupInfo, "nolu.groups.info")

namespace nolu {

// The providers are looked up inside the lambdas, so each call gets the current object and
// building this struct creates none of them.
GroupInfoDeps GroupInfoDeps::system()
{
    GroupInfoDeps d;
    d.groups = []() -> GroupRepository & { return groupRepositoryProvider(); };
    d.ownId = []() -> std::optional<QString> {
        const auto user = currentUserProvider();
        return user ? std::optional<QString>(user->id) : std::nullopt;
    };
    d.picker = []() -> ImagePicker & { return imagePickerProvider(); };
    d.push = [](QString path) { async::spawn(routerProvider().push(path), "GroupInfo"); };
    // Popping is skipped when there is no page to go back to.
    d.pop = [] {
        if (routerProvider().canPop())
            routerProvider().pop();
    };
    d.left = [](QString groupId) { async::spawn(conversationsProvider().forgetLeftGroup(groupId), "GroupInfo"); };
    // A chat beside the list closes with the list's entry.
    d.closeChat = [](QString groupId) {
        // Closes only the chat of the group just left: with group A left and B's chat on top, the
        // ids differ and B's chat stays open.
        Router &router = routerProvider();
        const RouterPage &top = router.pages().last();
        if (router.canPop() && top.match.screen == QLatin1String("ChatScreen")
            && top.match.arguments.value(QStringLiteral("conversationId")).toString() == groupId)
            router.pop();
    };
    d.changed = [] { async::spawn(conversationsProvider().refresh(), "GroupInfo"); };
    return d;
}

GroupInfoDeps &GroupInfoDeps::current()
{
    // Built on first use and handed out by reference. A controller copies it when constructed, so
    // a later change reaches only controllers made afterwards.
    static GroupInfoDeps deps = system();
    return deps;
}

GroupInfoController::GroupInfoController(QObject *parent) : GroupInfoController(GroupInfoDeps::current(), parent) {}

// changed, left and closeChat may be empty, since they are tested before use. groups, ownId,
// picker, push and pop are called without a test and must be set.
GroupInfoController::GroupInfoController(GroupInfoDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_memberRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("handle"), QStringLiteral("photo"),
                    QStringLiteral("role"), QStringLiteral("isOwn"), QStringLiteral("badge"), QStringLiteral("hasMenu"),
                    QStringLiteral("adminAction"), QStringLiteral("adminActionLabel")},
                   this),
      m_candidateRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("subtitle"), QStringLiteral("photo")},
                      this)
{
}

GroupInfoController::~GroupInfoController() = default;

void GroupInfoController::setGroupId(const QString &id)
{
    if (id == m_groupId)
        return;
    m_groupId = id;
    Q_EMIT groupIdChanged();
}

// Gives empty text both before a group is loaded and when the key has no text value.
QString GroupInfoController::groupText(const QString &key) const
{
    if (!m_group)
        return {};
    return json::textOf(m_group->value(key)).value_or(QString());
}

void GroupInfoController::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

// Runs the first load once, however often the screen calls it; later reloads call load() directly.
void GroupInfoController::start()
{
    if (m_started)
        return;
    m_started = true;
    async::spawn(load(), "GroupInfo");
}

// Catches standard exceptions itself, so a caller awaiting it continues after a failed reload too.
// The id and the generation are taken before the first wait, which ties the whole run to one
// group.
QCoro::Task<> GroupInfoController::load()
{
    QPointer<GroupInfoController> self(this);
    const std::optional<QString> ownId = m_deps.ownId();
    const QString groupId = m_groupId;
    // Loads overlap (after a role change, an add, a photo): only the newest lands.
    const quint64 generation = ++m_loadGeneration;
    try {
        std::optional<QJsonObject> group = co_await m_deps.groups().group(groupId);
        // With load 1 still waiting, load 2 raises the counter to 2; when load 1 resumes, 1 no
        // longer equals 2 and it ends without writing anything.
        if (!self || generation != m_loadGeneration)
            co_return;
        const QJsonArray entries = co_await m_deps.groups().members(groupId);
        if (!self || generation != m_loadGeneration)
            co_return;
        QList<groups::MemberEntry> members;
        for (const QJsonValue &v : entries)
            members.append(groups::readMember(v.toObject()));
        // Stays false when nobody is signed in or the own id is not among the members, which keeps
        // the admin controls hidden.
        bool admin = false;
        if (ownId) {
            for (const groups::MemberEntry &m : std::as_const(members))
                if (m.id == *ownId) {
                    admin = m.isAdminRole();
                    break;
                }
        }
        // State is written only after both requests have succeeded and with no wait in between, so
        // the group, its members and the admin flag always come from the same load.
        m_ownId = ownId;
        m_group = std::move(group);
        m_details = m_group ? groups::readGroup(*m_group) : groups::GroupDetails{};
        m_members = std::move(members);
        m_isAdmin = admin;
    } catch (const std::exception &e) {
        qCDebug(lcGroupInfo) << "loading the group failed:" << e.what();
    }
    // Checked again because a request that throws jumps past the checks inside the try block;
    // without this, an outdated failure could end the loading state of a newer load.
    if (!self || generation != m_loadGeneration)
        co_return;
    // A failed reload keeps what is shown.
    m_loading = false;
    rebuildMembers();
    Q_EMIT changed();
}

// Derives the rows from m_members, m_ownId and m_isAdmin, so it must run after any of them
// changes.
void GroupInfoController::rebuildMembers()
{
    QList<QVariantMap> rows;
    for (const groups::MemberEntry &m : std::as_const(m_members)) {
        const bool own = m_ownId && m.id == *m_ownId;
        const bool isAdminRow = m.role == QLatin1String("admin");
        QString badge;
        if (m.role == QLatin1String("owner"))
            badge = QStringLiteral("OWNER");
        else if (isAdminRow)
            badge = QStringLiteral("ADMIN");
        // The menu needs an admin viewer and a row that is neither the viewer's own nor the
        // owner's. An admin looking at another admin gets the ADMIN badge and "Dismiss as Admin";
        // a plain member's row has no badge and offers "Make Group Admin".
        rows.append({
            {QStringLiteral("id"), m.id},
            {QStringLiteral("name"), m.name},
            {QStringLiteral("handle"), QStringLiteral("@") + m.username},
            {QStringLiteral("photo"), m.photo},
            {QStringLiteral("role"), m.role},
            {QStringLiteral("isOwn"), own},
            {QStringLiteral("badge"), badge},
            {QStringLiteral("hasMenu"), m_isAdmin && !own && m.role != QLatin1String("owner")},
            {QStringLiteral("adminAction"), isAdminRow ? QStringLiteral("dismiss_admin") : QStringLiteral("make_admin")},
            {QStringLiteral("adminActionLabel"), isAdminRow ? QStringLiteral("Dismiss as Admin") : QStringLiteral("Make Group Admin")},
        });
    }
    m_memberRows.setRows(rows);
}

QCoro::QmlTask GroupInfoController::memberAction(const QString &value, const QString &userId, const QString &name)
{
    return asQml(memberActionTask(value, userId, name));
}

// The strings are taken by value because the coroutine can outlive the caller's arguments.
QCoro::Task<> GroupInfoController::memberActionTask(QString value, QString userId, QString name)
{
    QPointer<GroupInfoController> self(this);
    const QString groupId = m_groupId;
    QString failure;
    try {
        if (value == QLatin1String("kick")) {
            co_await m_deps.groups().removeMember(groupId, userId);
            if (!self)
                co_return;
            // A removal is applied to the local list at once, without a reload; the changed signal
            // also updates the member count.
            m_members.removeIf([&](const groups::MemberEntry &m) { return m.id == userId; });
            rebuildMembers();
            Q_EMIT changed();
            Q_EMIT notice(name + QStringLiteral(" removed from group"), QStringLiteral("success"), 0);
            co_return;
        }
        // An unknown action ends here, with no request and no notice.
        const bool make = value == QLatin1String("make_admin");
        if (!make && value != QLatin1String("dismiss_admin"))
            co_return;
        co_await m_deps.groups().setRole(groupId, userId, make ? QStringLiteral("admin") : QStringLiteral("member"));
        if (!self)
            co_return;
        // The role has already been changed on the server, so the success notice follows even if
        // this reload fails.
        co_await load();
        if (!self)
            co_return;
        Q_EMIT notice(make ? name + QStringLiteral(" is now a Group Admin") : name + QStringLiteral(" is no longer an Admin"),
                      QStringLiteral("success"), 0);
        co_return;
    } catch (const ApiException &e) {
        failure = value == QLatin1String("kick") ? QStringLiteral("Failed: ") + e.toString() : e.userMessage();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Failed: ") + errorText(e);
    }
    if (self)
        Q_EMIT notice(failure, QStringLiteral("error"), 0);
}

void GroupInfoController::openMember(const QString &userId)
{
    if (userId.isEmpty() || (m_ownId && userId == *m_ownId))
        return;
    m_deps.push(Routes::profilePath(userId));
}

// An existing photo is opened for viewing by admins too; "edit" is returned only to an admin of a
// group without one.
QString GroupInfoController::photoTapAction() const
{
    if (!m_details.photo.isEmpty())
        return QStringLiteral("view");
    return m_isAdmin ? QStringLiteral("edit") : QStringLiteral("none");
}

QCoro::QmlTask GroupInfoController::gatherCandidates()
{
    return asQml(gatherCandidatesTask());
}

QCoro::Task<bool> GroupInfoController::gatherCandidatesTask()
{
    QPointer<GroupInfoController> self(this);
    QSet<QString> taken;
    for (const groups::MemberEntry &m : std::as_const(m_members))
        taken.insert(m.id);
    // The same id rule as the member rows, so nobody in the group is offered.
    QList<QJsonObject> found = co_await m_deps.groups().people(&groups::userIdOf, taken);
    if (!self)
        co_return false;
    // Stable, so people with equal names keep the repository's order. The sort key leaves out the
    // "User" fallback used for the rows below, so nameless people are not sorted under U.
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return groups::codePointLess(json::text(a, {"display_name"}), json::text(b, {"display_name"}));
    });
    QList<QVariantMap> rows;
    for (const QJsonObject &u : std::as_const(found))
        rows.append({
            {QStringLiteral("id"), groups::userIdOf(u)},
            {QStringLiteral("name"), json::text(u, {"display_name"}, QStringLiteral("User"))},
            {QStringLiteral("subtitle"), json::text(u, {"phone_number", "username"})},
            {QStringLiteral("photo"), json::text(u, {"profile_photo"})},
        });
    m_candidateRows.setRows(rows);
    co_return true;
}

QCoro::QmlTask GroupInfoController::addMembers(const QStringList &userIds)
{
    return asQml(addMembersTask(userIds));
}

// An empty selection ends quietly, without a request. The success notice counts the ids that were
// sent.
QCoro::Task<> GroupInfoController::addMembersTask(QStringList userIds)
{
    QPointer<GroupInfoController> self(this);
    if (userIds.isEmpty())
        co_return;
    QString failure;
    try {
        co_await m_deps.groups().addMembers(m_groupId, userIds);
        if (!self)
            co_return;
        co_await load();
        if (!self)
            co_return;
        Q_EMIT notice(QString::number(userIds.size()) + QStringLiteral(" member(s) added!"), QStringLiteral("success"), 0);
        co_return;
    } catch (const ApiException &e) {
        failure = e.userMessage();
    } catch (const std::exception &e) {
        failure = errorText(e);
        // Drops the first "Exception: " marker, which is 11 characters long: "Exception: timed
        // out" is shown as "timed out".
        const qsizetype at = failure.indexOf(QLatin1String("Exception: "));
        if (at >= 0)
            failure.remove(at, 11);
    }
    if (self)
        Q_EMIT notice(QStringLiteral("Failed to add: ") + failure, QStringLiteral("error"), 0);
}

QCoro::QmlTask GroupInfoController::saveDetails(const QString &name, const QString &description)
{
    return asQml(saveDetailsTask(name, description));
}

// Saves in two steps, text first and photo second, and stops if the first fails, leaving the
// picked photo pending. m_saving spans both steps, so a second Save meanwhile returns false at
// once.
QCoro::Task<bool> GroupInfoController::saveDetailsTask(QString name, QString description)
{
    QPointer<GroupInfoController> self(this);
    if (m_saving)
        co_return false;
    setSaving(true);
    // Remembers which file this Save is sending, as the pending photo can change during the waits.
    const QString photo = m_pendingPhoto;
    bool saved = false;
    try {
        co_await m_deps.groups().update(m_groupId, name.trimmed(), description.trimmed());
        saved = true;
    } catch (const std::exception &e) {
        qCDebug(lcGroupInfo) << "saving the group failed:" << e.what();
    }
    if (!self)
        co_return false;
    if (!saved) {
        setSaving(false);
        co_return false;
    }
    if (m_deps.changed)
        m_deps.changed();
    // Without a photo the sheet can close right away; the reload runs on its own.
    if (photo.isEmpty()) {
        setSaving(false);
        async::spawn(load(), "GroupInfo");
        co_return true;
    }
    QString failure;
    try {
        co_await m_deps.groups().uploadPhotoFile(m_groupId, photo);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return false;
    setSaving(false);
    if (!failure.isEmpty()) {
        // The name is saved; the sheet stays with the photo for another Save.
        async::spawn(load(), "GroupInfo");
        Q_EMIT notice(QStringLiteral("Could not update photo: ") + failure, QStringLiteral("error"), 0);
        co_return false;
    }
    // A picker opened before the Save may have delivered another photo during the upload. Only the
    // one just sent is cleared, so the newer choice survives.
    if (m_pendingPhoto == photo)
        setPendingPhoto({});
    async::spawn(reloadWithPhoto(), "GroupInfo");
    co_return true;
}

// Holds the notice back until the reload has ended, so a successful reload has the new photo in
// place first.
QCoro::Task<> GroupInfoController::reloadWithPhoto()
{
    QPointer<GroupInfoController> self(this);
    co_await load();
    if (self)
        Q_EMIT notice(QStringLiteral("Group photo updated"), QStringLiteral("success"), 4000);
}

QCoro::QmlTask GroupInfoController::pickPhoto()
{
    return asQml(pickPhotoTask());
}

// Returns false when a save is running, nothing was picked, the picker failed or the screen has
// gone. In each case the earlier pending photo is left alone.
QCoro::Task<bool> GroupInfoController::pickPhotoTask()
{
    QPointer<GroupInfoController> self(this);
    if (m_saving)
        co_return false;
    std::optional<PickedImage> picked;
    try {
        PickOptions options;
        // The width is limited to 1024, while the height bound is so large that it has no
        // practical effect.
        options.maxSize = QSize(1024, INT_MAX / 2);
        options.quality = 85;
        picked = co_await m_deps.picker().pick(ImageSource::Gallery, options);
    } catch (const std::exception &e) {
        qCDebug(lcGroupInfo) << "picking the photo failed:" << e.what();
    }
    if (!self || !picked)
        co_return false;
    setPendingPhoto(picked->path);
    co_return true;
}

void GroupInfoController::discardPickedPhoto()
{
    setPendingPhoto({});
}

// An empty path means no photo is pending. The signal is sent only on a real change.
void GroupInfoController::setPendingPhoto(const QString &path)
{
    if (m_pendingPhoto == path)
        return;
    m_pendingPhoto = path;
    Q_EMIT pendingPhotoChanged();
}

QCoro::QmlTask GroupInfoController::leave()
{
    return asQml(leaveTask());
}

QCoro::Task<> GroupInfoController::leaveTask()
{
    QPointer<GroupInfoController> self(this);
    QString failure;
    try {
        const QString groupId = m_groupId;
        // A copy of the callbacks, because m_deps is destroyed with the controller and left and
        // closeChat must still run afterwards.
        const GroupInfoDeps deps = m_deps;
        co_await m_deps.groups().leave(groupId);
        // Also when this screen went meanwhile: the person has left the group.
        if (deps.left)
            deps.left(groupId);
        // This page has to be popped before closeChat, which looks only at the top page and would
        // otherwise find this screen there instead of the chat.
        if (self)
            m_deps.pop();
        if (deps.closeChat)
            deps.closeChat(groupId);
        co_return;
    } catch (const ApiException &e) {
        failure = e.userMessage();
    } catch (const std::exception &e) {
        failure = QStringLiteral("Failed to leave group. Please try again.");
    }
    if (self)
        Q_EMIT notice(failure, QStringLiteral("error"), 0);
}

} // namespace nolu
