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
    static constexpr qsizetype kPreviewChars = 200;
    // The first line of `text` that is not blank, cut to kPreviewChars ("…"
    // where it was cut; never inside a character).
    static QString previewOf(const QString &text);

    QString id;
    QString type = QStringLiteral("private"); // "private", "group", "saved_messages"
    std::optional<GroupInfo> group;
    std::optional<QString> updatedAt;
    std::optional<UserModel> otherUser;
    // The last message's first line, cut to kPreviewChars (already decrypted
    // when it was a payload): the list shows one line of it.
    std::optional<QString> lastMessage;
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
