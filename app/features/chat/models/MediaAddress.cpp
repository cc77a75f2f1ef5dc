#include "features/chat/models/MediaAddress.h"

#include "core/config/AppConfig.h"

#include <QUrl>

namespace nolu::models {

std::optional<QString> mediaAddress(const QString &value)
{
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://")))
        return value;
    // One path segment: an id never reaches another path or a query.
    QString id = value;
    id.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('/'), QLatin1String("%2F"))
        .replace(QLatin1Char('?'), QLatin1String("%3F"))
        .replace(QLatin1Char('#'), QLatin1String("%23"));
    return AppConfig::current().apiBaseUrl() + QStringLiteral("/media/") + id;
}

} // namespace nolu::models
