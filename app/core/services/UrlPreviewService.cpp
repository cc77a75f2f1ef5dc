#include "core/services/UrlPreviewService.h"

#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"

#include <QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUrlPreview, "nolu.urlpreview")

namespace nolu {

const QByteArray UrlPreviewService::kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const QByteArray UrlPreviewService::kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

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

bool isLiteralAddress(const QString &host)
{
    return !QHostAddress(host).isNull();
}

// The request goes to the address that passed the guard, so a second lookup
// cannot lead it elsewhere; the name still travels in Host and TLS.
QNetworkRequest pinnedRequest(const QUrl &url, const QHostAddress &address)
{
    QUrl target = url;
    QNetworkRequest request;
    if (!isLiteralAddress(url.host())) {
        target.setHost(address.toString());
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        request.setRawHeader("Host", host);
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            request.setPeerVerifyName(url.host());
    }
    request.setUrl(target);
    return request;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

UrlPreviewService &UrlPreviewService::instance()
{
    static UrlPreviewService *service = new UrlPreviewService();
    return *service;
}

UrlPreviewService::UrlPreviewService(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds receiveTimeout)
    : m_connectTimeout(connectTimeout), m_receiveTimeout(receiveTimeout)
{
}

QCoro::Task<std::optional<UrlMetadata>> UrlPreviewService::getMetadata(QString url)
{
    const QString link = url.trimmed();
    if (const auto it = m_cache.constFind(link); it != m_cache.constEnd())
        co_return *it;

    if (link.isEmpty())
        co_return std::nullopt;
    const QUrl parsed(link);
    if (!parsed.isValid()) {
        const auto entry = UrlMetadata::domainOnly(link);
        m_cache.insert(link, entry);
        co_return entry;
    }
    if (parsed.scheme().isEmpty() || parsed.host().isEmpty())
        co_return std::nullopt;

    QString domain = parsed.host();
    if (domain.startsWith(QLatin1String("www.")))
        domain.remove(0, 4);

    UrlMetadata entry = UrlMetadata::domainOnly(domain);
    try {
        const QString html = co_await fetchText(parsed);
        if (!html.isEmpty()) {
            auto title = extractMeta(html, QStringLiteral("og:title"));
            if (!title)
                title = extractMeta(html, QStringLiteral("twitter:title"));
            if (!title)
                title = extractTitle(html);
            auto description = extractMeta(html, QStringLiteral("og:description"));
            if (!description)
                description = extractMeta(html, QStringLiteral("twitter:description"));
            if (!description)
                description = extractMeta(html, QStringLiteral("description"));
            auto image = extractMeta(html, QStringLiteral("og:image"));
            if (!image)
                image = extractMeta(html, QStringLiteral("twitter:image"));
            if (image && !image->isEmpty() && !image->startsWith(QLatin1String("http")))
                image = parsed.resolved(QUrl(*image)).toString();
            if (title)
                title = title->trimmed();
            if (description)
                description = description->trimmed();
            entry = UrlMetadata(title, description, image, domain);
        }
    } catch (const std::exception &error) {
        // No address in the log: links may carry secrets.
        qCDebug(lcUrlPreview) << "preview fetch failed:" << error.what();
    }
    m_cache.insert(link, entry);
    co_return entry;
}

QCoro::Task<QString> UrlPreviewService::fetchText(QUrl url)
{
    const bool allowLoopback = AppConfig::current().allowLoopbackFetches;
    QUrl current = url;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // Every hop is checked again: a public page may redirect inwards.
        const QList<QHostAddress> addresses = co_await net::resolveAllowed(current, allowLoopback, m_connectTimeout);

        QNetworkRequest request = pinnedRequest(current, addresses.first());
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Accept", kAccept);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false); // HTTP/2 would send the pinned address as authority
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

        std::unique_ptr<QNetworkReply, DeleteLater> reply(m_client.get(request));
        QNetworkReply *r = reply.get();
        QByteArray body;
        bool capped = false;
        bool timedOut = false;
        // Aborts are queued: an abort finishes the reply, which resumes this
        // coroutine, and that must not happen inside the reply's own signal.
        const auto abortSoon = [r] { QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection); };

        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            timedOut = true;
            abortSoon();
        });
        const auto received = [&] {
            if (!capped)
                timer.start(m_receiveTimeout);
        };
        QObject::connect(r, &QNetworkReply::requestSent, &timer, received);
        QObject::connect(r, &QNetworkReply::metaDataChanged, &timer, received);
        QObject::connect(r, &QNetworkReply::readyRead, &timer, [&] {
            if (capped) {
                r->skip(r->bytesAvailable());
                return;
            }
            body += r->read(kMaxBodyBytes - body.size());
            if (body.size() >= kMaxBodyBytes) {
                capped = true;
                timer.stop();
                abortSoon();
            } else {
                received();
            }
        });
        timer.start(m_connectTimeout);

        co_await qCoro(r).waitForFinished();
        timer.stop();

        if (timedOut)
            throw std::runtime_error("timed out");
        if (!capped && body.size() < kMaxBodyBytes)
            body += r->read(kMaxBodyBytes - body.size());

        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            const QByteArray location = r->rawHeader("Location");
            if (location.isEmpty())
                throw std::runtime_error("redirect without a location");
            current = current.resolved(QUrl::fromEncoded(location));
            continue;
        }
        if (r->error() != QNetworkReply::NoError && !capped)
            throw std::runtime_error("request failed");
        if (status < 200 || status >= 300)
            throw std::runtime_error("error status");
        co_return QString::fromUtf8(body);
    }
    throw std::runtime_error("too many redirects");
}

std::optional<QString> UrlPreviewService::extractMeta(const QString &html, const QString &name)
{
    const QString n = QRegularExpression::escape(name);
    const QRegularExpression nameFirst(
        QStringLiteral(R"(<meta\s+[^>]*(?:property|name)=["']%1["'][^>]*content=["']([^"']+)["'])").arg(n),
        QRegularExpression::CaseInsensitiveOption);
    auto match = nameFirst.match(html);
    if (!match.hasMatch()) {
        const QRegularExpression contentFirst(
            QStringLiteral(R"(<meta\s+[^>]*content=["']([^"']+)["'][^>]*(?:property|name)=["']%1["'])").arg(n),
            QRegularExpression::CaseInsensitiveOption);
        match = contentFirst.match(html);
    }
    if (!match.hasMatch())
        return std::nullopt;
    return decodeHtml(match.captured(1));
}

std::optional<QString> UrlPreviewService::extractTitle(const QString &html)
{
    static const QRegularExpression title(QStringLiteral(R"(<title[^>]*>([^<]+)</title>)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto match = title.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    return decodeHtml(match.captured(1));
}

QString UrlPreviewService::decodeHtml(QString text)
{
    // "&amp;" goes last, so "&amp;lt;" stays the text "&lt;".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

} // namespace nolu
