#include "core/api/ApiEndpoints.h"

#include <QUrl>

namespace nolu {

QString ApiEndpoints::segment(const QString &id)
{
    // "." and ".." are unreserved but would move up the path: encode them too.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        return QString(id).replace(QLatin1Char('.'), QLatin1String("%2E"));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace nolu
