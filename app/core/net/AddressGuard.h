#pragma once

// Keeps the fetches the app makes on its own (link previews, pictures from
// outside the API) away from this machine and its networks: only http and
// https to public addresses.

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>

class QNetworkRequest;

namespace nolu::net {

class RefusedAddress : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Not loopback, private, shared, link-local, multicast, unspecified,
// documentation or reserved. IPv6 forms that carry an IPv4 address (mapped,
// compatible, NAT64, 6to4) are judged by that IPv4 address.
bool isPublicAddress(const QHostAddress &address);

// Public addresses always; loopback ones only when `allowLoopback`.
bool isAllowedAddress(const QHostAddress &address, bool allowLoopback);

// Whether the configuration lets a fetch of `url` reach loopback (tests and
// the dev service): `AppConfig::allowLoopbackFetches`, narrowed to the ports
// of setLoopbackPorts when that names any.
bool loopbackAllowedFor(const QUrl &url);
// Tests keep one loopback server reachable and another shut this way.
void setLoopbackPorts(QList<int> ports);

// Resolves the host of `url` (http or https only) and hands back its
// addresses, IPv4 first, when every one of them is allowed. Throws
// RefusedAddress otherwise, or when the lookup fails or passes `limit`.
QCoro::Task<QList<QHostAddress>> resolveAllowed(QUrl url, bool allowLoopback, std::chrono::milliseconds limit);

// A request for `url` sent to `address` (one that passed the guard), so a
// second lookup cannot lead it elsewhere; the name still travels in Host and
// in TLS (name check and SNI). HTTP/2 is off: it would send the address as
// the authority.
QNetworkRequest pinnedRequest(const QUrl &url, const QHostAddress &address);

// Host name lookups go through this when set (tests resolve their own names).
using HostLookup = std::function<QList<QHostAddress>(const QString &host)>;
void setHostLookup(HostLookup lookup);

} // namespace nolu::net
