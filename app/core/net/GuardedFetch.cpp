#include "core/net/GuardedFetch.h"

#include "core/net/AddressGuard.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <memory>

namespace nolu::net {

namespace {
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object) {
            object->disconnect();
            object->deleteLater();
        }
    }
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool typeAccepted(const QByteArray &contentType, const QList<QByteArray> &accepted)
{
    if (accepted.isEmpty())
        return true;
    const QByteArray type = contentType.trimmed().toLower();
    for (const QByteArray &prefix : accepted) {
        if (type.startsWith(prefix))
            return true;
    }
    return false;
}
} // namespace

QCoro::Task<GuardedAnswer> guardedGet(QNetworkAccessManager &nam, GuardedGet get)
{
    QUrl current = get.url;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto remaining = [&] {
        return std::chrono::milliseconds(std::max<qint64>(0, get.totalTimeout.count() - elapsed.elapsed()));
    };
    for (int hop = 0; hop <= get.maxRedirects; ++hop) {
        if (remaining().count() == 0)
            throw FetchError("timed out");
        // Every hop is checked again: a public page may redirect inwards.
        const QList<QHostAddress> addresses =
            co_await resolveAllowed(current, loopbackAllowedFor(current), std::min(get.connectTimeout, remaining()));
        if (remaining().count() == 0)
            throw FetchError("timed out");

        QNetworkRequest request = pinnedRequest(current, addresses.first());
        for (const auto &[name, value] : std::as_const(get.headers))
            request.setRawHeader(name, value);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        std::unique_ptr<QNetworkReply, DeleteLater> reply(nam.get(request));
        QNetworkReply *r = reply.get();
        // The socket is read no further ahead than this: past the cap the
        // read stops while the abort is on its way.
        r->setReadBufferSize(256 * 1024);
        QByteArray body;
        bool capped = false;
        bool tooLarge = false;
        bool refusedType = false;
        bool timedOut = false;
        // Aborts are queued: an abort finishes the reply, which resumes this
        // coroutine, and that must not happen inside the reply's own signal.
        const auto abortSoon = [r] { QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection); };
        const auto status = [r] { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };

        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            timedOut = true;
            abortSoon();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &deadline, [&] {
            timedOut = true;
            abortSoon();
        });
        deadline.start(remaining());
        const auto received = [&] {
            if (!capped)
                timer.start(get.receiveTimeout);
        };
        QObject::connect(r, &QNetworkReply::requestSent, &timer, received);
        QObject::connect(r, &QNetworkReply::metaDataChanged, &timer, [&] {
            received();
            const int s = status();
            if (s < 200 || s >= 300)
                return;
            // Refused before the body arrives: a wrong type, or a length past the cap.
            if (!typeAccepted(r->header(QNetworkRequest::ContentTypeHeader).toByteArray(), get.acceptedTypes)) {
                refusedType = capped = true;
                abortSoon();
                return;
            }
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (!get.cutAtLimit && length > get.maxBytes) {
                tooLarge = capped = true;
                abortSoon();
            }
        });
        QObject::connect(r, &QNetworkReply::readyRead, &timer, [&] {
            if (capped || isRedirect(status())) {
                r->skip(r->bytesAvailable());
                return;
            }
            body += r->read(get.maxBytes + 1 - body.size());
            if (body.size() > get.maxBytes) {
                body.truncate(get.maxBytes);
                capped = true;
                tooLarge = !get.cutAtLimit;
                timer.stop();
                abortSoon();
            } else {
                received();
            }
        });
        timer.start(get.connectTimeout);

        co_await qCoro(r).waitForFinished();
        timer.stop();
        deadline.stop();

        if (timedOut)
            throw FetchError("timed out");
        if (refusedType)
            throw FetchError("refused content type");
        if (tooLarge)
            throw FetchError("too large");
        const int code = status();
        if (!capped && !isRedirect(code)) {
            body += r->read(get.maxBytes + 1 - body.size());
            if (body.size() > get.maxBytes) {
                if (!get.cutAtLimit)
                    throw FetchError("too large");
                body.truncate(get.maxBytes);
                capped = true;
            }
        }

        if (isRedirect(code)) {
            const QByteArray location = r->rawHeader("Location");
            if (location.isEmpty())
                throw FetchError("redirect without a location");
            current = current.resolved(QUrl::fromEncoded(location));
            continue;
        }
        if (r->error() != QNetworkReply::NoError && !capped)
            throw FetchError("request failed");
        if (code < 200 || code >= 300)
            throw FetchError("error status");
        co_return GuardedAnswer{body, r->header(QNetworkRequest::ContentTypeHeader).toByteArray(), current};
    }
    throw FetchError("too many redirects");
}

} // namespace nolu::net
