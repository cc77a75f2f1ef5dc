#pragma once

#include "features/auth/models/UserModel.h"
#include "features/conversations/models/GroupInfo.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

class ContactNameService;
class E2eeService;

// One entry of the conversation list: a one-to-one chat, a group or the
// user's own "Saved Messages"; an immutable value.
struct ConversationModel {
    // The preview of a last message deleted for everyone.
    static inline const QString kDeletedPreview = QStringLiteral("Message deleted");

    QString id;
    QString type = QStringLiteral("private"); // "private", "group", "saved_messages"
    std::optional<GroupInfo> group;
    std::optional<QString> updatedAt;
    std::optional<UserModel> otherUser;
    std::optional<QString> lastMessage; // already decrypted when it was a payload
    std::optional<QString> lastMessageAt;
    qint64 unreadCount = 0;

    // Decrypts the last message with `e2ee` (the process instance by
    // default). Throws json::FormatError when "group", "other_user" or
    // "participant" is present but not an object.
    static ConversationModel fromJson(const QJsonObject &json);
    static ConversationModel fromJson(const QJsonObject &json, E2eeService &e2ee);

    bool isGroup() const;
    bool isSavedMessages() const;
    bool isSelf() const;
    // Asks `names` (the process instance by default) for the name the user
    // knows the other person by.
    QString displayName() const;
    QString displayName(ContactNameService &names) const;
    std::optional<QString> displayAvatar() const;

    bool operator==(const ConversationModel &) const = default;
};

} // namespace nolu
