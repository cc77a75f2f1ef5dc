#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace nolu {

// Media ids from the service and the addresses they stand for.
class MediaUrl {
public:
    // The full download address of a media id; absolute http(s) addresses
    // pass unchanged, blank input gives none.
    static std::optional<QString> fromUuid(const QString &value);

    // True when `url` has the origin (scheme, host, port) of the configured API.
    static bool isApiOrigin(const QUrl &url);
    // The value of the "Authorization" header for `url`: empty unless the
    // token is set and the address belongs to the API origin.
    static QByteArray authorizationFor(const QUrl &url, const QString &token);
};

} // namespace nolu
