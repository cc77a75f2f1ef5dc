#pragma once

// Keeps the fetches the app makes on its own (link previews) away from this
// machine and its networks: only http and https to public addresses.

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace nolu::net {

class RefusedAddress : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Not loopback, private, shared, link-local, multicast, unspecified,
// documentation or reserved (IPv4-mapped IPv6 is judged as IPv4).
bool isPublicAddress(const QHostAddress &address);

// Public addresses always; loopback ones only when `allowLoopback`.
bool isAllowedAddress(const QHostAddress &address, bool allowLoopback);

// Resolves the host of `url` (http or https only) and hands back its
// addresses, IPv4 first, when every one of them is allowed. Throws
// RefusedAddress otherwise, or when the lookup fails or passes `limit`.
QCoro::Task<QList<QHostAddress>> resolveAllowed(QUrl url, bool allowLoopback, std::chrono::milliseconds limit);

} // namespace nolu::net
