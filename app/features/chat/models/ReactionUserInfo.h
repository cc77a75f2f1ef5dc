#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace nolu {

// One person who reacted, as far as the service describes them.
struct ReactionUserInfo {
    QString id;
    QString name = QStringLiteral("User");
    std::optional<QString> avatar; // absolute address

    // An object gives id, name and avatar; any other value is a bare user id.
    static ReactionUserInfo fromDynamic(const QJsonValue &value);

    bool operator==(const ReactionUserInfo &) const = default;
};

} // namespace nolu
