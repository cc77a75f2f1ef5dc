#include "features/groups/ui/CreateGroupController.h"

#include "core/ui/NoluToast.h"
#include "core/ui/SnackBarHost.h"

#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ContactNameService.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/data/ConversationRepository.h"
#include "features/groups/data/GroupReaders.h"
#include "features/groups/data/GroupRepository.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCreateGroup, "nolu.groups.create")

namespace nolu {

namespace {
QList<UserModel> usersOf(const QJsonArray &maps)
{
    QList<UserModel> users;
    for (const QJsonValue &v : maps)
        if (v.isObject())
            users.append(UserModel::fromJson(v.toObject()));
    return users;
}
} // namespace

CreateGroupDeps CreateGroupDeps::system()
{
    CreateGroupDeps d;
    d.conversations = []() -> ConversationRepository & { return conversationRepositoryProvider(); };
    d.groups = []() -> GroupRepository & { return groupRepositoryProvider(); };
    d.names = []() -> ContactNameService & { return ContactNameService::instance(); };
    d.picker = []() -> ImagePicker & { return imagePickerProvider(); };
    d.replace = [](QString path, QVariantMap extras) { routerProvider().replace(path, extras); };
    return d;
}

CreateGroupDeps &CreateGroupDeps::current()
{
    static CreateGroupDeps deps = system();
    return deps;
}

CreateGroupController::CreateGroupController(QObject *parent) : CreateGroupController(CreateGroupDeps::current(), parent) {}

CreateGroupController::CreateGroupController(CreateGroupDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_selectedRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("photo")}, this),
      m_shownRows({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("subtitle"), QStringLiteral("photo"),
                   QStringLiteral("chosen")},
                  this)
{
}

CreateGroupController::~CreateGroupController() = default;

void CreateGroupController::setSubject(const QString &text)
{
    const QString next = text.left(kSubjectMax);
    if (next == m_subject)
        return;
    m_subject = next;
    Q_EMIT formChanged();
}

void CreateGroupController::setDescription(const QString &text)
{
    const QString next = text.left(kDescriptionMax);
    if (next == m_description)
        return;
    m_description = next;
    Q_EMIT formChanged();
}

bool CreateGroupController::canCreate() const
{
    return !m_subject.trimmed().isEmpty() && !m_selected.isEmpty() && !m_creating;
}

QString CreateGroupController::titleLine() const
{
    if (m_selected.isEmpty())
        return QStringLiteral("Add members");
    return QString::number(m_selected.size()) + QStringLiteral(" of 256 selected");
}

QUrl CreateGroupController::photoUrl() const
{
    return m_photo ? QUrl::fromLocalFile(m_photo->path) : QUrl();
}

QString CreateGroupController::nameOf(const UserModel &user) const
{
    return m_deps.names().getName(user.displayName, user.id, user.phoneNumber);
}

QString CreateGroupController::subtitleOf(const UserModel &user) const
{
    const QString name = nameOf(user);
    const QString phone = user.phoneNumber.value_or(QString());
    if (name != user.displayName && !user.displayName.isEmpty())
        return QStringLiteral("~") + user.displayName + QStringLiteral(" \u2022 ") + phone;
    if (phone.isEmpty())
        return QStringLiteral("@") + user.username.value_or(QString());
    return phone;
}

void CreateGroupController::setCreating(bool creating)
{
    if (m_creating == creating)
        return;
    m_creating = creating;
    Q_EMIT formChanged();
}

void CreateGroupController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT pickerChanged();
}

void CreateGroupController::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    Q_EMIT pickerChanged();
}

void CreateGroupController::setShown(QList<UserModel> users)
{
    m_shown = std::move(users);
    refreshRows();
}

void CreateGroupController::refreshRows()
{
    QSet<QString> chosen;
    QList<QVariantMap> selectedRows;
    for (const UserModel &u : std::as_const(m_selected)) {
        chosen.insert(u.id);
        selectedRows.append({{QStringLiteral("id"), u.id},
                             {QStringLiteral("name"), nameOf(u)},
                             {QStringLiteral("photo"), u.profilePhoto.value_or(QString())}});
    }
    QList<QVariantMap> shownRows;
    QSet<QString> listed;
    for (const UserModel &u : std::as_const(m_shown)) {
        // A search may list one user twice; the rows are keyed by id.
        if (listed.contains(u.id))
            continue;
        listed.insert(u.id);
        shownRows.append({{QStringLiteral("id"), u.id},
                          {QStringLiteral("name"), nameOf(u)},
                          {QStringLiteral("subtitle"), subtitleOf(u)},
                          {QStringLiteral("photo"), u.profilePhoto.value_or(QString())},
                          {QStringLiteral("chosen"), chosen.contains(u.id)}});
    }
    m_selectedRows.setRows(selectedRows);
    m_shownRows.setRows(shownRows);
}

std::optional<UserModel> CreateGroupController::findUser(const QString &userId) const
{
    for (const QList<UserModel> *list : {&m_shown, &m_candidates, &m_selected})
        for (const UserModel &u : *list)
            if (u.id == userId)
                return u;
    return std::nullopt;
}

void CreateGroupController::toggle(const QString &userId)
{
    const auto before = m_selected.size();
    m_selected.removeIf([&](const UserModel &u) { return u.id == userId; });
    if (m_selected.size() == before) {
        const auto user = findUser(userId);
        if (!user)
            return;
        m_selected.append(*user);
    }
    refreshRows();
    Q_EMIT selectionChanged();
    Q_EMIT formChanged();
}

void CreateGroupController::rememberPhones(const QList<UserModel> &users)
{
    for (const UserModel &u : users)
        if (u.phoneNumber && !u.phoneNumber->isEmpty())
            async::spawn(m_deps.names().checkAndSavePhoneContact(u.phoneNumber, u.id), "CreateGroup");
}

void CreateGroupController::start()
{
    if (m_started)
        return;
    m_started = true;
    async::spawn(loadSavedContacts(), "CreateGroup");
}

QCoro::Task<> CreateGroupController::loadSavedContacts()
{
    QPointer<CreateGroupController> self(this);
    setLoading(true);
    try {
        const QList<QJsonObject> maps =
            co_await m_deps.groups().people([](const QJsonObject &u) { return UserModel::fromJson(u).id; });
        if (!self)
            co_return;
        QList<UserModel> users;
        for (const QJsonObject &m : maps)
            users.append(UserModel::fromJson(m));
        rememberPhones(users);
        QList<QPair<QString, UserModel>> keyed;
        for (const UserModel &u : users)
            keyed.append({nameOf(u).toLower(), u});
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return groups::codePointLess(a.first, b.first); });
        users.clear();
        for (const auto &k : keyed)
            users.append(k.second);
        m_candidates = users;
        // A search typed while this loaded keeps its own rows.
        if (m_lastSearch.isEmpty())
            setShown(users);
    } catch (const std::exception &e) {
        qCWarning(lcCreateGroup) << "loading the picker failed:" << e.what();
    }
    if (self)
        setLoading(false);
}

void CreateGroupController::search(const QString &text)
{
    async::spawn(searchTask(text), "CreateGroup");
}

QCoro::Task<> CreateGroupController::searchTask(QString text)
{
    QPointer<CreateGroupController> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed == m_lastSearch)
        co_return;
    m_lastSearch = trimmed;
    if (trimmed.isEmpty()) {
        setSearching(false);
        setShown(m_candidates);
        co_return;
    }
    const QString q = trimmed.toLower();
    QList<UserModel> local;
    for (const UserModel &u : std::as_const(m_candidates))
        if (nameOf(u).toLower().contains(q) || u.phoneNumber.value_or(QString()).toLower().contains(q)
            || u.username.value_or(QString()).toLower().contains(q))
            local.append(u);
    if (!local.isEmpty()) {
        setSearching(false);
        setShown(local);
        co_return;
    }
    setSearching(true);
    try {
        const QJsonArray found = co_await m_deps.groups().searchUsers(trimmed);
        if (!self)
            co_return;
        const QList<UserModel> users = usersOf(found);
        rememberPhones(users);
        // Answers arrive in any order: only the one for the text shown now lands.
        if (m_lastSearch != trimmed)
            co_return;
        setShown(users);
        setSearching(false);
    } catch (const std::exception &e) {
        qCDebug(lcCreateGroup) << "search:" << e.what();
        if (self && m_lastSearch == trimmed)
            setSearching(false);
    }
}

QCoro::QmlTask CreateGroupController::create()
{
    return asQml(createTask());
}

QCoro::Task<> CreateGroupController::createTask()
{
    QPointer<CreateGroupController> self(this);
    if (m_creating)
        co_return;
    const QString subject = m_subject.trimmed();
    if (subject.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Please enter a group subject"), QStringLiteral("info"));
        co_return;
    }
    if (m_selected.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Add at least one member"), QStringLiteral("info"));
        co_return;
    }
    setCreating(true);
    QString failure;
    try {
        QStringList ids;
        for (const UserModel &u : std::as_const(m_selected))
            ids.append(u.id);
        const QString description = m_description.trimmed();
        std::optional<QString> maybeDescription;
        if (!description.isEmpty())
            maybeDescription = description;
        const std::optional<PickedImage> photo = m_photo;
        ConversationModel conversation =
            co_await m_deps.conversations().createGroup(std::move(maybeDescription), std::move(ids), subject);
        if (!self)
            co_return;
        if (photo) {
            const QString groupId = conversation.group && !conversation.group->id.isEmpty() ? conversation.group->id
                                                                                            : conversation.id;
            QString photoFailure;
            try {
                co_await m_deps.groups().uploadCreatedPhoto(groupId, photo->bytes);
            } catch (const ApiException &e) {
                qCDebug(lcCreateGroup).noquote() << "[CreateGroup] Avatar upload warning:" << e.what();
                photoFailure = e.userMessage();
            } catch (const std::exception &e) {
                qCDebug(lcCreateGroup).noquote() << "[CreateGroup] Avatar upload warning:" << e.what();
                photoFailure = QString::fromUtf8(e.what());
            }
            // The group exists either way; the user still learns the photo is missing.
            // The app-wide toast host, since this screen is replaced next.
            if (!photoFailure.isEmpty())
                NoluToast::error(snackBarHostProvider(), kPhotoNotUploaded + photoFailure);
            if (!self)
                co_return;
        }
        m_deps.replace(Routes::chatPath(conversation.id), ChatRoute::createdGroupExtras(conversation, subject));
        co_return;
    } catch (const ApiException &e) {
        failure = e.userMessage();
    } catch (const std::exception &e) {
        qCWarning(lcCreateGroup) << "creating the group failed:" << e.what();
        failure = QStringLiteral("Failed to create group. Please try again.");
    }
    if (!self)
        co_return;
    Q_EMIT notice(failure, QStringLiteral("error"));
    setCreating(false);
}

QCoro::QmlTask CreateGroupController::pickAvatar(int source)
{
    const ImageSource from = source == int(ImageSource::Camera) ? ImageSource::Camera : ImageSource::Gallery;
    return asQml(pickAvatarTask(from));
}

QCoro::Task<> CreateGroupController::pickAvatarTask(ImageSource source)
{
    QPointer<CreateGroupController> self(this);
    bool failed = false;
    try {
        PickOptions options;
        options.maxSize = QSize(800, 800);
        options.quality = 85;
        std::optional<PickedImage> picked = co_await m_deps.picker().pick(source, options);
        if (!self)
            co_return;
        if (picked) {
            m_photo = std::move(picked);
            Q_EMIT photoChanged();
        }
    } catch (const std::exception &e) {
        qCDebug(lcCreateGroup) << "picking the photo failed:" << e.what();
        failed = true;
    }
    if (self && failed)
        Q_EMIT notice(QStringLiteral("Failed to select image"), QStringLiteral("error"));
}

void CreateGroupController::removePhoto()
{
    if (!m_photo)
        return;
    m_photo.reset();
    Q_EMIT photoChanged();
}

} // namespace nolu
