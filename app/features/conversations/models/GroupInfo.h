#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

// The group of a group conversation.
struct GroupInfo {
    QString id;
    QString name;
    std::optional<QString> avatar; // absolute address

    static GroupInfo fromJson(const QJsonObject &json);

    bool operator==(const GroupInfo &) const = default;
};

} // namespace nolu
