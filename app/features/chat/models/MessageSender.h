#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

// Who sent a message.
struct MessageSender {
    QString id;
    std::optional<QString> username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl; // absolute address

    // Throws json::FormatError when the avatar member is not a text.
    static MessageSender fromJson(const QJsonObject &json);

    bool operator==(const MessageSender &) const = default;
};

} // namespace nolu
