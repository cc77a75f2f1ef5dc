#include "core/utils/MediaHttpDownload.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/DownloadActivity.h"
#include "core/net/AddressGuard.h"
#include "core/utils/MediaUrl.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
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

// What one read takes from the network layer into the file.
constexpr qsizetype kReadPiece = 64 * 1024;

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

namespace {
// The downloads running now, by address: a second one waits for the first.
QHash<QString, std::shared_ptr<async::detail::RaceState<void>>> &runningDownloads()
{
    static QHash<QString, std::shared_ptr<async::detail::RaceState<void>>> map;
    return map;
}

// Holds an address's turn and hands it on when the download ends, also by
// an exception.
class AddressTurn {
public:
    explicit AddressTurn(QString key) : m_key(std::move(key)), m_state(std::make_shared<async::detail::RaceState<void>>())
    {
        runningDownloads().insert(m_key, m_state);
    }
    ~AddressTurn()
    {
        m_state->done = true;
        if (runningDownloads().value(m_key) == m_state)
            runningDownloads().remove(m_key);
        DownloadActivity::instance().ended(m_key);
        Q_EMIT m_state->notifier.finished();
    }
    AddressTurn(const AddressTurn &) = delete;
    AddressTurn &operator=(const AddressTurn &) = delete;

private:
    QString m_key;
    std::shared_ptr<async::detail::RaceState<void>> m_state;
};

// An error answer's body is read only this far.
constexpr qint64 kMaxErrorBody = 64 * 1024;
} // namespace

QCoro::Task<void> streamDownload(QNetworkAccessManager &nam, QUrl url, QString token, QIODevice &sink,
                                 DownloadLimits limits)
{
    const QString key = url.toString();
    for (;;) {
        const auto running = runningDownloads().value(key);
        if (!running || running->done)
            break;
        co_await qCoro(&running->notifier, &async::detail::Notifier::finished);
    }
    const AddressTurn turn(key);

    // An address the service did not give (another origin) is fetched like
    // any outside address: every hop through the address guard, to the
    // address it checked, and never with the token. The first address
    // decides the cap and the time allowed.
    const DownloadCaps caps = downloadCaps();
    const bool outside = !MediaUrl::isApiOrigin(url);
    const qint64 originBytes = outside ? caps.outsideBytes : caps.apiBytes;
    const qint64 maxBytes = limits.maxBytes > 0 ? std::min(originBytes, limits.maxBytes) : originBytes;
    const std::chrono::milliseconds baseTime =
        limits.total.count() > 0 ? limits.total : outside ? caps.outsideDeadline
                                                          : caps.apiDeadline;
    const bool hasDeadline = baseTime.count() > 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // The total time grows with the size: the announced length once known,
    // else what arrived so far.
    qint64 announced = -1;
    qint64 received = 0;
    const auto allowedMs = [&] {
        const qint64 size = std::max<qint64>(announced, received);
        const qint64 extra = caps.budgetRate > 0 ? size * 1000 / caps.budgetRate : 0;
        return baseTime.count() + extra;
    };
    const auto remaining = [&] { return std::chrono::milliseconds(std::max<qint64>(0, allowedMs() - elapsed.elapsed())); };
    const auto tooSlow = [] {
        return DownloadError(QStringLiteral("The download took too long and was stopped"), 0, true);
    };
    const auto tooLarge = [maxBytes, &received](int status) {
        DownloadError error(QStringLiteral("The file is larger than %1 MB").arg(maxBytes / (1024 * 1024)), status, true);
        error.setReceived(received);
        return error;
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
        // Context of the handlers below, which read this hop's locals: they
        // go with it, before the reply is deleted.
        QObject scope;
        // The network layer stops reading the socket once this much waits,
        // so a stream past the cap is cut within it.
        if (caps.readBuffer > 0)
            r->setReadBufferSize(caps.readBuffer);

        bool connectTimedOut = false;
        QTimer connectTimer;
        connectTimer.setSingleShot(true);
        if (limits.connect.count() > 0) {
            QObject::connect(&connectTimer, &QTimer::timeout, &scope, [r, &connectTimedOut] {
                connectTimedOut = true;
                abortLater(r);
            });
            QObject::connect(r, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
            QObject::connect(r, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
            connectTimer.start(limits.connect);
        }

        // The body is written as it arrives, only for a 2xx answer and only
        // up to the cap; a length past the cap is refused before any byte.
        bool writeFailed = false;
        bool overCap = false;
        bool errorBodyCut = false;
        bool pastDeadline = false;
        bool belowRate = false;
        bool headSeen = false;
        qint64 written = 0;
        qint64 skipped = 0;
        QByteArray buffer(kReadPiece, Qt::Uninitialized);
        const auto isBody = [r] {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status < 300;
        };
        const auto stop = [r](bool &flag) {
            if (!flag) {
                flag = true;
                abortLater(r);
            }
        };

        // Checked from the start and never restarted by data: a drip can
        // keep neither the total time nor the rate alive.
        QTimer watchdog;
        const qint64 window = std::max<qint64>(1, caps.rateWindow.count());
        const bool checksRate = caps.minRate > 0 && caps.rateWindow.count() > 0;
        qint64 windowStartMs = 0;
        qint64 windowStartBytes = 0;
        watchdog.setInterval(int(std::clamp<qint64>(window / 4, 20, 1000)));
        QObject::connect(&watchdog, &QTimer::timeout, &scope, [&] {
            if (pastDeadline || belowRate || overCap)
                return;
            const qint64 now = elapsed.elapsed();
            if (!checksRate || !headSeen || now - windowStartMs < window)
                return;
            if ((received - windowStartBytes) * 1000 < caps.minRate * (now - windowStartMs)) {
                stop(belowRate);
                return;
            }
            windowStartMs = now;
            windowStartBytes = received;
        });
        if (checksRate)
            watchdog.start();
        // The time allowed only grows (with the size): when it passes, it is
        // checked again against the size now known.
        QTimer deadline;
        deadline.setSingleShot(true);
        if (hasDeadline) {
            QObject::connect(&deadline, &QTimer::timeout, &scope, [&] {
                if (remaining().count() > 0)
                    deadline.start(remaining());
                else
                    stop(pastDeadline);
            });
            deadline.start(remaining());
        }

        QObject::connect(r, &QNetworkReply::metaDataChanged, &scope, [&, r] {
            if (!headSeen && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                headSeen = true;
                windowStartMs = elapsed.elapsed();
                windowStartBytes = received;
            }
            if (!isBody())
                return;
            bool known = false;
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes) {
                stop(overCap);
                return;
            }
            if (known && length >= 0)
                announced = length;
        });
        // Counted as the bytes arrive, before anyone reads them.
        QObject::connect(r, &QNetworkReply::downloadProgress, &scope, [&, r](qint64 bytes, qint64) {
            if (isBody()) {
                received = std::max(received, bytes);
                if (bytes > maxBytes)
                    stop(overCap);
            } else if (bytes > kMaxErrorBody) {
                stop(errorBodyCut);
            }
        });
        QObject::connect(r, &QIODevice::readyRead, &scope, [&, r] {
            if (writeFailed || overCap || pastDeadline || belowRate || errorBodyCut)
                return; // left unread: the socket waits until the abort
            if (!isBody()) {
                skipped += r->skip(r->bytesAvailable());
                if (skipped > kMaxErrorBody)
                    stop(errorBodyCut);
                return;
            }
            // Through one buffer for the whole download: a fresh array per
            // piece would map and unmap its pages again for each of them.
            while (r->bytesAvailable() > 0) {
                const qint64 n = r->read(buffer.data(), std::min<qint64>(buffer.size(), maxBytes + 1 - written));
                if (n <= 0)
                    return;
                received = std::max(received, written + n);
                if (written + n > maxBytes) {
                    stop(overCap);
                    return;
                }
                if (sink.write(buffer.constData(), n) != n) {
                    stop(writeFailed);
                    return;
                }
                written += n;
                DownloadActivity::instance().arrived(key);
            }
        });

        if (!r->isFinished())
            co_await qCoro(r, &QNetworkReply::finished);
        connectTimer.stop();
        watchdog.stop();
        deadline.stop();

        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (writeFailed)
            throw DownloadError(QStringLiteral("Could not write the file: ") + sink.errorString());
        if (overCap)
            throw tooLarge(status);
        if (pastDeadline)
            throw tooSlow();
        if (belowRate)
            throw DownloadError(QStringLiteral("The download was too slow and was stopped"), 0, true);
        if (connectTimedOut)
            throw DownloadError(QStringLiteral("Connection timed out"));
        if (r->error() == QNetworkReply::OperationCanceledError && !errorBodyCut)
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
