#pragma once

// The app's own loader for what it fetches from outside on its own (link
// preview pages and pictures from other sites): every hop passes the address
// guard and goes to the address that passed it, redirects are followed here
// (never by Qt), no cookies, no token, and the body has a size cap.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace nolu::net {

// Anything that kept a guarded fetch from giving a complete 2xx body.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GuardedGet {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds connectTimeout{4000};
    // Longest stretch without data once the request went out.
    std::chrono::milliseconds receiveTimeout{4000};
    // The whole fetch, lookups and redirects included; data arriving does
    // not extend it, so a server dripping bytes cannot hold the request.
    std::chrono::milliseconds totalTimeout{15000};
    qint64 maxBytes = 1024 * 1024;
    // true: a longer body is cut at `maxBytes` (pages); false: it fails (pictures).
    bool cutAtLimit = true;
    int maxRedirects = 5;
    // When not empty, the answer's Content-Type must start with one of these.
    QList<QByteArray> acceptedTypes;
};

struct GuardedAnswer {
    QByteArray body;
    QByteArray contentType;
    QUrl finalUrl;
};

// Throws RefusedAddress (the guard said no) or FetchError.
QCoro::Task<GuardedAnswer> guardedGet(QNetworkAccessManager &nam, GuardedGet get);

} // namespace nolu::net
