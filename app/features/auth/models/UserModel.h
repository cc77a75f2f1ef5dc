#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

// A user as the service describes them; an immutable value.
struct UserModel {
    QString id;
    std::optional<QString> username;
    QString displayName = QStringLiteral("User");
    std::optional<QString> email;
    std::optional<QString> phoneNumber;  // as the server gives it
    std::optional<QString> profilePhoto; // absolute address
    std::optional<QString> about;
    bool isOnline = false;
    std::optional<QString> lastSeen;
    bool isVerified = false;

    static UserModel fromJson(const QJsonObject &json);
    // The cached profile: all ten members, absent ones as null.
    QJsonObject toJson() const;

    bool operator==(const UserModel &) const = default;
};

} // namespace nolu
