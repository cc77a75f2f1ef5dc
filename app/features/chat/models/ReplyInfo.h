#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

// The quoted message of a reply.
struct ReplyInfo {
    QString id;
    std::optional<QString> text;
    QString type = QStringLiteral("text");
    std::optional<QString> senderName;

    static ReplyInfo fromJson(const QJsonObject &json);

    // The one-line quote shown above a reply.
    QString preview() const;

    bool operator==(const ReplyInfo &) const = default;
};

} // namespace nolu
