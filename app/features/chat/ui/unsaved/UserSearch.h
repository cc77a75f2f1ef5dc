#pragma once

// The user search behind "connect by number or code": GET "/users/search"
// with "q", and the first user of the answer.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

class ApiClient;

struct FoundUser {
    QString id;                    // "uuid", else "id"
    QString name;                  // "display_name", else "username", else "Chat"
    QString phone;                 // "phone", else "phone_number", else the query
    std::optional<QString> avatar; // "profile_photo"
};

class UserSearch {
public:
    // The user objects of an answer's "data": the list itself, or the list
    // under "users"; otherwise none.
    static QJsonArray usersOf(const QJsonObject &envelope);
    // The first user with an id; a user without one cannot be chatted with
    // and counts as not found.
    static std::optional<FoundUser> firstUser(const QJsonObject &envelope, const QString &query);
    // Throws what the API client throws. The query goes as an encoded query value.
    static QCoro::Task<std::optional<FoundUser>> findFirst(ApiClient &api, QString query);
};

} // namespace nolu
