/*
 * Turns a typed number or code into one user to chat with: findFirst() asks the server, usersOf()
 * unwraps the list from either envelope shape, and firstUser() takes the first entry it can use,
 * filling gaps with fallbacks. No state is kept; a failed request leaves as an exception, while an
 * empty or unusable answer becomes nullopt.
 */
#include "features/chat/ui/unsaved/UserSearch.h"

#include "core/api/ApiClient.h"
#include "core/utils/JsonRead.h"

namespace nolu {

QJsonArray UserSearch::usersOf(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (data.isArray())
        return data.toArray();
    if (data.isObject()) {
        const QJsonValue users = data.toObject().value(QStringLiteral("users"));
        if (users.isArray())
            return users.toArray();
    }
    return {};
}

// With query "98765", an entry holding only a username is skipped for lack of an id; a following
// {"id": "7", "username": "ana"} gives id 7, name ana and phone 98765.
std::optional<FoundUser> UserSearch::firstUser(const QJsonObject &envelope, const QString &query)
{
    for (const QJsonValue &entry : usersOf(envelope)) {
        if (!entry.isObject())
            continue;
        const QJsonObject user = entry.toObject();
        FoundUser found;
        found.id = json::text(user, {"uuid", "id"});
        if (found.id.isEmpty())
            continue;
        found.name = json::optText(user, {"display_name"}).value_or(QString());
        if (found.name.isEmpty())
            found.name = json::text(user, {"username"});
        if (found.name.isEmpty())
            found.name = QStringLiteral("Chat");
        found.phone = json::text(user, {"phone", "phone_number"});
        if (found.phone.isEmpty())
            found.phone = query;
        const auto photo = json::optText(user, {"profile_photo"});
        if (photo && !photo->isEmpty())
            found.avatar = *photo;
        return found;
    }
    return std::nullopt;
}

// `query` is taken by value because it is needed again after the await, as the fallback phone.
QCoro::Task<std::optional<FoundUser>> UserSearch::findFirst(ApiClient &api, QString query)
{
    QVariantMap parameters{{QStringLiteral("q"), query}};
    QString path = QStringLiteral("/users/search");
    const QJsonObject envelope = co_await api.get(std::move(path), std::move(parameters));
    co_return firstUser(envelope, query);
}

} // namespace nolu
