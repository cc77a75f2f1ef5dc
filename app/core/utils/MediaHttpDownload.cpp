#include "core/utils/MediaHttpDownload.h"

#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"
#include "core/utils/MediaUrl.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace nolu {

namespace {
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};

// Aborting from inside one of the reply's own signals would resume the
// awaiting coroutine there; the abort runs from the event loop instead.
void abortLater(QNetworkReply *r)
{
    QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest buildRequest(const QUrl &url, const QString &token, const DownloadLimits &limits,
                             const std::optional<QHostAddress> &pinned)
{
    QNetworkRequest request = pinned ? net::pinnedRequest(url, *pinned) : QNetworkRequest(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (limits.inactivity.count() > 0)
        request.setTransferTimeout(int(limits.inactivity.count()));
    const QByteArray auth = MediaUrl::authorizationFor(url, token);
    if (!auth.isEmpty())
        request.setRawHeader("Authorization", auth);
    const auto extraCas = AppConfig::current().extraCaCertificates();
    if (!extraCas.isEmpty() && url.scheme() == QLatin1String("https")) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCas);
        request.setSslConfiguration(ssl);
    }
    return request;
}
} // namespace

QCoro::Task<void> streamDownload(QNetworkAccessManager &nam, QUrl url, QString token, QIODevice &sink,
                                 DownloadLimits limits)
{
    // An address the service did not give (another origin) is fetched like
    // any outside address: every hop through the address guard, to the
    // address it checked, and never with the token. The first address
    // decides the cap and whether the whole fetch has a deadline.
    const DownloadCaps caps = downloadCaps();
    const bool outside = !MediaUrl::isApiOrigin(url);
    const qint64 maxBytes = outside ? caps.outsideBytes : caps.apiBytes;
    const bool hasDeadline = outside && caps.outsideDeadline.count() > 0;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto remaining = [&] {
        return std::chrono::milliseconds(std::max<qint64>(0, caps.outsideDeadline.count() - elapsed.elapsed()));
    };
    const auto tooSlow = [] {
        return DownloadError(QStringLiteral("The download took too long and was stopped"), 0, true);
    };
    const auto tooLarge = [maxBytes](int status) {
        return DownloadError(QStringLiteral("The file is larger than %1 MB").arg(maxBytes / (1024 * 1024)), status, true);
    };
    bool leftApi = false;
    for (int hop = 0;; ++hop) {
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            throw DownloadError(QStringLiteral("Unsupported address"));
        // Once a hop leaves the API origin the token stays behind, also if
        // a later hop comes back.
        const bool hopOutside = !MediaUrl::isApiOrigin(url);
        leftApi = leftApi || hopOutside;
        if (leftApi)
            token.clear();
        std::optional<QHostAddress> pinned;
        if (hopOutside) {
            std::chrono::milliseconds lookupLimit = limits.connect.count() > 0 ? limits.connect : std::chrono::milliseconds(15000);
            if (hasDeadline) {
                if (remaining().count() == 0)
                    throw tooSlow();
                lookupLimit = std::min(lookupLimit, remaining());
            }
            try {
                const QList<QHostAddress> addresses = co_await net::resolveAllowed(url, net::loopbackAllowedFor(url), lookupLimit);
                pinned = addresses.first();
            } catch (const net::RefusedAddress &e) {
                throw DownloadError(QStringLiteral("Address refused: ") + QString::fromUtf8(e.what()), 0, true);
            }
        }
        std::unique_ptr<QNetworkReply, DeleteLater> reply(nam.get(buildRequest(url, token, limits, pinned)));
        QNetworkReply *r = reply.get();

        bool connectTimedOut = false;
        QTimer connectTimer;
        connectTimer.setSingleShot(true);
        if (limits.connect.count() > 0) {
            QObject::connect(&connectTimer, &QTimer::timeout, r, [r, &connectTimedOut] {
                connectTimedOut = true;
                abortLater(r);
            });
            QObject::connect(r, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
            QObject::connect(r, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
            connectTimer.start(limits.connect);
        }
        // Never restarted by data: a drip cannot keep it alive.
        bool pastDeadline = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        if (hasDeadline) {
            QObject::connect(&deadline, &QTimer::timeout, r, [r, &pastDeadline] {
                pastDeadline = true;
                abortLater(r);
            });
            deadline.start(remaining());
        }

        // The body is written as it arrives, only for a 2xx answer and only
        // up to the cap; a length past the cap is refused before any byte.
        bool writeFailed = false;
        bool overCap = false;
        qint64 written = 0;
        const auto isBody = [r] {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status < 300;
        };
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, &overCap, maxBytes, isBody] {
            if (!isBody())
                return;
            bool known = false;
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes) {
                overCap = true;
                abortLater(r);
            }
        });
        QObject::connect(r, &QIODevice::readyRead, r, [r, &sink, &writeFailed, &overCap, &written, maxBytes, isBody] {
            if (!isBody() || writeFailed || overCap) {
                r->skip(r->bytesAvailable());
                return;
            }
            const QByteArray chunk = r->read(maxBytes + 1 - written);
            if (written + chunk.size() > maxBytes) {
                overCap = true;
                abortLater(r);
                return;
            }
            if (sink.write(chunk) != chunk.size()) {
                writeFailed = true;
                abortLater(r);
                return;
            }
            written += chunk.size();
        });

        if (!r->isFinished())
            co_await qCoro(r, &QNetworkReply::finished);
        connectTimer.stop();
        deadline.stop();

        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (writeFailed)
            throw DownloadError(QStringLiteral("Could not write the file: ") + sink.errorString());
        if (overCap)
            throw tooLarge(status);
        if (pastDeadline)
            throw tooSlow();
        if (connectTimedOut)
            throw DownloadError(QStringLiteral("Connection timed out"));
        if (r->error() == QNetworkReply::OperationCanceledError)
            throw DownloadError(QStringLiteral("The download stalled and was stopped"));
        if (isRedirect(status)) {
            // The raw header, resolved against the address by name (the
            // request may have gone to a pinned address).
            const QByteArray location = r->rawHeader("Location");
            if (location.isEmpty())
                throw DownloadError(QStringLiteral("Redirect without a location"), status);
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            if (hop >= limits.maxRedirects)
                throw DownloadError(QStringLiteral("Too many redirects"), status);
            if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))
                throw DownloadError(QStringLiteral("Redirect to an insecure address refused"), status);
            url = next;
            continue;
        }
        if (status == 0 && r->error() != QNetworkReply::NoError)
            throw DownloadError(r->errorString());
        if (status < 200 || status >= 300) {
            const QString reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw DownloadError(QStringLiteral("Server answered %1%2").arg(status).arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason),
                                status);
        }
        if (r->error() != QNetworkReply::NoError)
            throw DownloadError(r->errorString(), status);
        const QByteArray rest = r->read(maxBytes + 1 - written);
        if (written + rest.size() > maxBytes)
            throw tooLarge(status);
        if (!rest.isEmpty() && sink.write(rest) != rest.size())
            throw DownloadError(QStringLiteral("Could not write the file: ") + sink.errorString());
        co_return;
    }
}

DownloadCaps &downloadCaps()
{
    static DownloadCaps caps;
    return caps;
}

QCoro::Task<void> downloadToFile(QNetworkAccessManager &nam, QUrl url, QString token, QString path,
                                 DownloadLimits limits)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DownloadError(QStringLiteral("Could not create the file: ") + file.errorString());
    co_await streamDownload(nam, url, token, file, limits);
    if (!file.commit())
        throw DownloadError(QStringLiteral("Could not write the file: ") + file.errorString());
}

void copyReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw DownloadError(QStringLiteral("Could not read the cached file: ") + source.errorString());
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        throw DownloadError(QStringLiteral("Could not create the file: ") + target.errorString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(256 * 1024);
        if (chunk.isEmpty() && source.error() != QFile::NoError)
            throw DownloadError(QStringLiteral("Could not read the cached file: ") + source.errorString());
        if (target.write(chunk) != chunk.size())
            throw DownloadError(QStringLiteral("Could not write the file: ") + target.errorString());
    }
    if (!target.commit())
        throw DownloadError(QStringLiteral("Could not write the file: ") + target.errorString());
}

} // namespace nolu
