/*
 * Tests whether a URL shares scheme, host and effective port with another, above all with the API
 * address, which is read from the current configuration on each call.
 */
#include "core/api/ApiOrigin.h"

#include "core/config/AppConfig.h"

namespace nolu::api {

namespace {
// A missing port takes the scheme's default, so an https URL without a port matches one with 443;
// other schemes give -1.
int effectivePort(const QUrl &u)
{
    const QString scheme = u.scheme().toLower();
    return u.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80
                                                                                           : -1);
}
} // namespace

QUrl baseUrl()
{
    return QUrl(AppConfig::current().apiBaseUrl());
}

bool sameOrigin(const QUrl &url, const QUrl &origin)
{
    return url.isValid() && origin.isValid() && !url.host().isEmpty()
           && url.scheme().compare(origin.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(origin);
}

bool isApiOrigin(const QUrl &url)
{
    return sameOrigin(url, baseUrl());
}

} // namespace nolu::api
