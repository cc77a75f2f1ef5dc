#pragma once

// The API origin (scheme, host, port) and the test other code uses before it
// sends the bearer token anywhere.

#include <QUrl>

namespace nolu::api {

// The configured API base address, "…/api/v1".
QUrl baseUrl();
// True when `url` has the same scheme, host and port as `origin`.
bool sameOrigin(const QUrl &url, const QUrl &origin);
// True when `url` belongs to the configured API origin: only then may it carry the token.
bool isApiOrigin(const QUrl &url);

} // namespace nolu::api
