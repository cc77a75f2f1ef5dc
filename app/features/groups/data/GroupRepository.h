#pragma once

// The group endpoints (information, members, roles, photo, leaving) and what
// the group screens gather people from: the saved contacts, the conversation
// partners and the user search. Every failure reaches the caller as thrown by
// ApiClient; lists come back in the service's order.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace nolu {

class ApiClient;

class GroupRepository {
public:
    static constexpr int kSearchLimit = 30;
    static inline const QString kCreatedAvatarName = QStringLiteral("group_avatar.jpg");

    explicit GroupRepository(ApiClient &client) : m_client(client) {}

    // The answer's "data" when it is an object.
    QCoro::Task<std::optional<QJsonObject>> group(QString groupId);
    // The member entries: "data" as a list, or its "members".
    QCoro::Task<QJsonArray> members(QString groupId);
    QCoro::Task<> setRole(QString groupId, QString userId, QString role);
    QCoro::Task<> removeMember(QString groupId, QString userId);
    QCoro::Task<> addMembers(QString groupId, QStringList userIds);
    // Both members are always sent.
    QCoro::Task<> update(QString groupId, QString name, QString description);
    // The photo as a file of the picker: field "avatar" with the media kind "image".
    QCoro::Task<> uploadPhotoFile(QString groupId, QString filePath);
    // A new group's photo: field "avatar" named "group_avatar.jpg".
    QCoro::Task<> uploadCreatedPhoto(QString groupId, QByteArray jpeg);
    QCoro::Task<> leave(QString groupId);

    // User maps of the saved contacts ("data" or its "contacts").
    QCoro::Task<QJsonArray> contacts();
    // Conversation maps ("data" or its "conversations").
    QCoro::Task<QJsonArray> conversations();
    // User maps found for `query` ("data" or its "users"; anything else is none).
    QCoro::Task<QJsonArray> searchUsers(QString query);

    // Everyone a group can be offered: the saved contacts, then the other
    // user of each conversation, each user map once by `idOf` and none whose
    // id is in `taken`. A list that does not load is left out (logged).
    QCoro::Task<QList<QJsonObject>> people(std::function<QString(const QJsonObject &)> idOf, QSet<QString> taken = {});

private:
    ApiClient &m_client;
};

GroupRepository &groupRepositoryProvider();

} // namespace nolu
