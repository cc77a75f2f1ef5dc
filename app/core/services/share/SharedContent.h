#pragma once

// Content another application shared into this one: a text, or files that
// share one MIME type.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace nolu {

struct SharedContent {
    QString type = QStringLiteral("text");
    std::optional<QString> text;
    QStringList paths;
    std::optional<QString> mimeType;

    // The share channel's map: "type", "text", "paths", "mimeType".
    static SharedContent fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    bool isText() const { return type == QLatin1String("text"); }
    bool operator==(const SharedContent &) const = default;
};

} // namespace nolu
