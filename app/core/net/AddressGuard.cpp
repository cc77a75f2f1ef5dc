/*
 * Decides which addresses a fetch may reach and builds requests tied to one address.
 * resolveAllowed() turns a URL's host into addresses, taken from a literal, the installed lookup
 * or the system resolver, and throws when one of them fails isAllowedAddress(). That check unwraps
 * IPv4 carried inside IPv6 with normalized() and compares the result with the block lists.
 * pinnedRequest() comes after it and takes one of the returned addresses. The loopback ports and
 * the installed lookup are process-wide state kept in function statics.
 */
#include "core/net/AddressGuard.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"

#include <QCoroFuture>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QPromise>

#include <memory>
#include <utility>

namespace nolu::net {

namespace {

using Subnet = std::pair<QHostAddress, int>;

QList<Subnet> subnets(std::initializer_list<const char *> specs)
{
    QList<Subnet> out;
    for (const char *spec : specs)
        out.append(QHostAddress::parseSubnet(QString::fromLatin1(spec)));
    return out;
}

const QList<Subnet> &blockedIPv4()
{
    static const QList<Subnet> list = subnets({
        "0.0.0.0/8",       // this network
        "10.0.0.0/8",      // private
        "100.64.0.0/10",   // shared (carrier NAT)
        "127.0.0.0/8",     // loopback
        "169.254.0.0/16",  // link-local
        "172.16.0.0/12",   // private
        "192.0.0.0/24",    // protocol assignments
        "192.0.2.0/24",    // documentation
        "192.168.0.0/16",  // private
        "198.18.0.0/15",   // benchmarking
        "198.51.100.0/24", // documentation
        "203.0.113.0/24",  // documentation
        "224.0.0.0/4",     // multicast
        "240.0.0.0/4",     // reserved and broadcast
    });
    return list;
}

const QList<Subnet> &blockedIPv6()
{
    static const QList<Subnet> list = subnets({
        "::/128",        // unspecified
        "::1/128",       // loopback
        "100::/64",      // discard
        "2001:db8::/32", // documentation
        "fc00::/7",      // unique local
        "fe80::/10",     // link-local
        "fec0::/10",     // old site-local
        "ff00::/8",      // multicast
    });
    return list;
}

bool inAny(const QHostAddress &address, const QList<Subnet> &list)
{
    for (const auto &subnet : list) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

// Reads four bytes from `at`, highest first. Each is widened before the shift, since a byte
// promoted to int could overflow when shifted by 24.
quint32 v4At(const Q_IPV6ADDR &a, int at)
{
    return (quint32(a[at]) << 24) | (quint32(a[at + 1]) << 16) | (quint32(a[at + 2]) << 8) | quint32(a[at + 3]);
}

// IPv4, and the IPv6 forms that carry an IPv4 address, as plain IPv4: mapped
// (::ffff:a.b.c.d), compatible (::a.b.c.d), NAT64 (64:ff9b::/96 and
// 64:ff9b:1::/48) and 6to4 (2002:aabb:ccdd::/16).
QHostAddress normalized(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR a = address.toIPv6Address();
    const auto zeros = [&a](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (a[i] != 0)
                return false;
        }
        return true;
    };
    // ::a.b.c.d, but not :: and ::1 themselves.
    if (zeros(0, 12) && !zeros(12, 14))
        return QHostAddress(v4At(a, 12));
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b) {
        if (zeros(4, 12))
            return QHostAddress(v4At(a, 12));
        if (a[4] == 0x00 && a[5] == 0x01)
            return QHostAddress(v4At(a, 12));
    }
    // In 6to4 the IPv4 address follows the two prefix bytes: 2002:a00:1:: holds 0a 00 00 01, which
    // is 10.0.0.1.
    if (a[0] == 0x20 && a[1] == 0x02)
        return QHostAddress(v4At(a, 2));
    return address;
}

QList<int> &loopbackPorts()
{
    static QList<int> ports;
    return ports;
}

HostLookup &hostLookup()
{
    static HostLookup lookup;
    return lookup;
}

// Wraps the callback lookup in a future that can be awaited. The callback shares ownership of the
// promise, and `context` ties its delivery to this coroutine's frame: once the frame is destroyed,
// it is no longer called.
QCoro::Task<QHostInfo> lookup(QString host)
{
    QPromise<QHostInfo> promise;
    QFuture<QHostInfo> future = promise.future();
    auto shared = std::make_shared<QPromise<QHostInfo>>(std::move(promise));
    shared->start();
    QObject context;
    QHostInfo::lookupHost(host, &context, [shared](const QHostInfo &info) {
        shared->addResult(info);
        shared->finish();
    });
    co_return co_await future;
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    // A null address matches no subnet and would otherwise pass as public.
    if (address.isNull())
        return false;
    const QHostAddress a = normalized(address);
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return !inAny(a, blockedIPv4());
    return !inAny(a, blockedIPv6());
}

bool isAllowedAddress(const QHostAddress &address, bool allowLoopback)
{
    if (isPublicAddress(address))
        return true;
    return allowLoopback && normalized(address).isLoopback();
}

QCoro::Task<QList<QHostAddress>> resolveAllowed(QUrl url, bool allowLoopback, std::chrono::milliseconds limit)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw RefusedAddress("scheme not allowed");
    const QString host = url.host();
    if (host.isEmpty())
        throw RefusedAddress("no host");

    QList<QHostAddress> addresses;
    // A host that is already an address needs no lookup, but it still goes through the checks
    // below.
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.append(literal);
    } else if (hostLookup()) {
        addresses = hostLookup()(host);
    } else {
        QHostInfo info;
        try {
            // The limit covers the system lookup only. A timeout is turned into RefusedAddress, so
            // callers handle it like the other refusals.
            info = co_await async::withTimeout(lookup(host), limit);
        } catch (const async::TimeoutError &) {
            throw RefusedAddress("host lookup timed out");
        }
        if (info.error() != QHostInfo::NoError)
            throw RefusedAddress("host lookup failed");
        addresses = info.addresses();
    }
    if (addresses.isEmpty())
        throw RefusedAddress("host has no address");
    for (const QHostAddress &address : std::as_const(addresses)) {
        if (!isAllowedAddress(address, allowLoopback))
            throw RefusedAddress("address not public");
    }
    // The sort is stable, so within each family the resolver's order remains.
    std::stable_sort(addresses.begin(), addresses.end(), [](const QHostAddress &a, const QHostAddress &b) {
        return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
    });
    co_return addresses;
}

bool loopbackAllowedFor(const QUrl &url)
{
    if (!AppConfig::current().allowLoopbackFetches)
        return false;
    // With no ports set, loopback is open on every port once the configuration allows it.
    if (loopbackPorts().isEmpty())
        return true;
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return loopbackPorts().contains(url.port(https ? 443 : 80));
}

void setLoopbackPorts(QList<int> ports)
{
    loopbackPorts() = std::move(ports);
}

QNetworkRequest pinnedRequest(const QUrl &url, const QHostAddress &address)
{
    QUrl target = url;
    QNetworkRequest request;
    // Only a host name has to be replaced by the address; a literal host already says where to
    // connect, and its URL stays as it is.
    if (QHostAddress(url.host()).isNull()) {
        target.setHost(address.toString());
        // The fully encoded host is plain ASCII, so toLatin1() loses nothing. The port is added
        // only when the URL names one.
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        request.setRawHeader("Host", host);
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            request.setPeerVerifyName(url.host());
    }
    request.setUrl(target);
    // Redirects are not followed automatically, because their targets have not been through
    // resolveAllowed().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// An empty function brings the system resolver back.
void setHostLookup(HostLookup lookup)
{
    hostLookup() = std::move(lookup);
}

} // namespace nolu::net
