#include "features/groups/data/GroupRepository.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/di/Container.h"
#include "features/groups/data/GroupReaders.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGroups, "nolu.groups")

namespace nolu {

namespace {
QJsonValue dataOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1String("data"));
}
} // namespace

QCoro::Task<std::optional<QJsonObject>> GroupRepository::group(QString groupId)
{
    const QJsonObject envelope = co_await m_client.get(ApiEndpoints::group(groupId));
    const QJsonValue data = dataOf(envelope);
    if (!data.isObject())
        co_return std::nullopt;
    co_return data.toObject();
}

QCoro::Task<QJsonArray> GroupRepository::members(QString groupId)
{
    const QJsonObject envelope = co_await m_client.get(ApiEndpoints::groupMembers(groupId));
    co_return groups::listFromData(dataOf(envelope), QStringLiteral("members"));
}

QCoro::Task<> GroupRepository::setRole(QString groupId, QString userId, QString role)
{
    QJsonObject body;
    body.insert(QLatin1String("role"), role);
    co_await m_client.patch(ApiEndpoints::groupKick(groupId, userId) + QStringLiteral("/role"), body);
}

QCoro::Task<> GroupRepository::removeMember(QString groupId, QString userId)
{
    co_await m_client.del(ApiEndpoints::groupKick(groupId, userId));
}

QCoro::Task<> GroupRepository::addMembers(QString groupId, QStringList userIds)
{
    QJsonObject body;
    body.insert(QLatin1String("member_uuids"), QJsonArray::fromStringList(userIds));
    co_await m_client.post(ApiEndpoints::groupMembers(groupId), body);
}

QCoro::Task<> GroupRepository::update(QString groupId, QString name, QString description)
{
    QJsonObject body;
    body.insert(QLatin1String("name"), name);
    body.insert(QLatin1String("description"), description);
    co_await m_client.patch(ApiEndpoints::group(groupId), body);
}

QCoro::Task<> GroupRepository::uploadPhotoFile(QString groupId, QString filePath)
{
    const QString path = ApiEndpoints::groupAvatar(groupId);
    const QString field = QStringLiteral("avatar");
    const std::optional<QString> kind = QStringLiteral("image");
    co_await m_client.uploadFile(path, filePath, field, kind);
}

QCoro::Task<> GroupRepository::uploadCreatedPhoto(QString groupId, QByteArray jpeg)
{
    MultipartForm form;
    form.addBytes(QStringLiteral("avatar"), jpeg, kCreatedAvatarName, QStringLiteral("image/jpeg"));
    const QString path = ApiEndpoints::groupAvatar(groupId);
    co_await m_client.upload(path, std::move(form));
}

QCoro::Task<> GroupRepository::leave(QString groupId)
{
    co_await m_client.post(ApiEndpoints::groupLeave(groupId));
}

QCoro::Task<QJsonArray> GroupRepository::contacts()
{
    const QJsonObject envelope = co_await m_client.get(QStringLiteral("/contacts"));
    co_return groups::listFromData(dataOf(envelope), QStringLiteral("contacts"));
}

QCoro::Task<QJsonArray> GroupRepository::conversations()
{
    const QJsonObject envelope = co_await m_client.get(QStringLiteral("/conversations"));
    co_return groups::listFromData(dataOf(envelope), QStringLiteral("conversations"));
}

QCoro::Task<QJsonArray> GroupRepository::searchUsers(QString query)
{
    QVariantMap parameters;
    parameters.insert(QStringLiteral("q"), query);
    parameters.insert(QStringLiteral("limit"), kSearchLimit);
    const QJsonObject envelope = co_await m_client.get(QStringLiteral("/users/search"), parameters);
    co_return groups::listFromData(dataOf(envelope), QStringLiteral("users"));
}

QCoro::Task<QList<QJsonObject>> GroupRepository::people(std::function<QString(const QJsonObject &)> idOf,
                                                        QSet<QString> taken)
{
    QList<QJsonObject> found;
    auto consider = [&](const QJsonValue &value) {
        if (!value.isObject())
            return;
        const QJsonObject user = value.toObject();
        const QString id = idOf(user);
        if (id.isEmpty() || taken.contains(id))
            return;
        taken.insert(id);
        found.append(user);
    };
    try {
        const QJsonArray saved = co_await contacts();
        for (const QJsonValue &v : saved)
            consider(v);
    } catch (const std::exception &e) {
        qCDebug(lcGroups) << "contacts:" << e.what();
    }
    try {
        const QJsonArray chats = co_await conversations();
        for (const QJsonValue &v : chats)
            consider(v.toObject().value(QLatin1String("other_user")));
    } catch (const std::exception &e) {
        qCDebug(lcGroups) << "conversations:" << e.what();
    }
    co_return found;
}

GroupRepository &groupRepositoryProvider()
{
    return Container::instance().resolve<GroupRepository>(
        [] { return std::make_unique<GroupRepository>(apiClientProvider()); });
}

} // namespace nolu
