#include "core/utils/MediaUrl.h"

#include "core/api/ApiOrigin.h"
#include "core/config/AppConfig.h"

namespace nolu {

namespace {
// Keeps an id inside its one path segment: only the characters that would
// end the segment or start an escape are encoded.
QString encodeSegment(const QString &id)
{
    QString out;
    out.reserve(id.size());
    for (QChar c : id) {
        switch (c.unicode()) {
        case '%': out += QLatin1String("%25"); break;
        case '/': out += QLatin1String("%2F"); break;
        case '?': out += QLatin1String("%3F"); break;
        case '#': out += QLatin1String("%23"); break;
        default: out += c;
        }
    }
    return out;
}
} // namespace

std::optional<QString> MediaUrl::fromUuid(const QString &value)
{
    if (value.trimmed().isEmpty())
        return std::nullopt;
    if (value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://")))
        return value;
    return AppConfig::current().apiBaseUrl() + QLatin1String("/media/") + encodeSegment(value);
}

bool MediaUrl::isApiOrigin(const QUrl &url)
{
    return api::isApiOrigin(url);
}

QByteArray MediaUrl::authorizationFor(const QUrl &url, const QString &token)
{
    if (token.isEmpty() || !isApiOrigin(url))
        return {};
    return "Bearer " + token.toUtf8();
}

} // namespace nolu
