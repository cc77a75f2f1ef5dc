#include "core/services/UrlPreviewService.h"

#include "core/net/GuardedFetch.h"
#include "core/utils/TextCut.h"

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUrlPreview, "nolu.urlpreview")

namespace nolu {

const QByteArray UrlPreviewService::kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const QByteArray UrlPreviewService::kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

namespace {

// Finds what the patterns
//   <meta\s+[^>]*(?:property|name)=["']N["'][^>]*content=["']([^"']+)["']
//   <meta\s+[^>]*content=["']([^"']+)["'][^>]*(?:property|name)=["']N["']
//   <title[^>]*>([^<]+)</title>
// (ignoring case) find first, in linear time: a backtracking engine takes
// minutes on a crafted page, on the UI thread. A match never spans a ">"
// before its value, so within one tag only its first "<meta" can match first.
class PageScan {
public:
    struct Attribute {
        qsizetype start;
        qsizetype end;
    };
    struct Content {
        qsizetype start;
        qsizetype valueStart;
        qsizetype valueEnd; // the closing quote
    };

    explicit PageScan(const QString &text) : m_text(text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('>'))
                m_gts.append(i);
            else if (isQuote(text[i]))
                m_quotes.append(i);
        }
    }

    static bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }
    static bool isSpace(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
    }
    static bool startsAt(const QString &text, qsizetype at, QStringView word)
    {
        return at >= 0 && at + word.size() <= text.size() && QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    }

    // The first ">" at or after `from`, or the text's size.
    qsizetype nextGt(qsizetype from) const
    {
        const auto it = std::lower_bound(m_gts.begin(), m_gts.end(), from);
        return it == m_gts.end() ? m_text.size() : *it;
    }

    // The next "<meta" followed by white space, or -1.
    qsizetype nextMetaTag(qsizetype from) const
    {
        for (qsizetype p = m_text.indexOf(QLatin1String("<meta"), from, Qt::CaseInsensitive); p >= 0;
             p = m_text.indexOf(QLatin1String("<meta"), p + 1, Qt::CaseInsensitive)) {
            if (p + 5 < m_text.size() && isSpace(m_text[p + 5]))
                return p;
        }
        return -1;
    }

    // Every "property" or "name" attribute whose quoted value is `name`, in order.
    QList<Attribute> attributes(const QString &name) const
    {
        QList<Attribute> found;
        for (const QLatin1String key : {QLatin1String("property="), QLatin1String("name=")}) {
            for (qsizetype a = m_text.indexOf(key, 0, Qt::CaseInsensitive); a >= 0;
                 a = m_text.indexOf(key, a + 1, Qt::CaseInsensitive)) {
                const qsizetype open = a + key.size();
                const qsizetype close = open + 1 + name.size();
                if (close < m_text.size() && isQuote(m_text[open]) && startsAt(m_text, open + 1, name) && isQuote(m_text[close]))
                    found.append({a, close + 1});
            }
        }
        std::sort(found.begin(), found.end(), [](const Attribute &x, const Attribute &y) { return x.start < y.start; });
        return found;
    }

    // Every "content" attribute with a quoted, non-empty value, in order.
    QList<Content> contents() const
    {
        QList<Content> found;
        const QLatin1String key("content=");
        for (qsizetype c = m_text.indexOf(key, 0, Qt::CaseInsensitive); c >= 0;
             c = m_text.indexOf(key, c + 1, Qt::CaseInsensitive)) {
            const qsizetype open = c + key.size();
            if (open >= m_text.size() || !isQuote(m_text[open]))
                continue;
            const auto close = std::lower_bound(m_quotes.begin(), m_quotes.end(), open + 1);
            if (close != m_quotes.end() && *close > open + 1)
                found.append({c, open + 1, *close});
        }
        return found;
    }

private:
    const QString &m_text;
    QList<qsizetype> m_gts;
    QList<qsizetype> m_quotes;
};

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
            // A page's title costs no more than a name: cut here, not where it is drawn.
            if (title)
                title = textcut::cut(title->trimmed(), textcut::kNameChars);
            if (description)
                description = textcut::cut(description->trimmed(), textcut::kDescriptionChars);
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
    net::GuardedGet get;
    get.url = url;
    get.headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
    get.connectTimeout = m_connectTimeout;
    get.receiveTimeout = m_receiveTimeout;
    get.maxBytes = kMaxBodyBytes;
    get.cutAtLimit = true;
    get.maxRedirects = kMaxRedirects;
    const net::GuardedAnswer answer = co_await net::guardedGet(m_client, std::move(get));
    co_return QString::fromUtf8(answer.body);
}

std::optional<QString> UrlPreviewService::extractMeta(const QString &html, const QString &name)
{
    const PageScan scan(html);
    const auto attributes = scan.attributes(name);
    const auto contents = scan.contents();
    const auto startsFrom = [](const auto &list, qsizetype at) {
        return std::lower_bound(list.begin(), list.end(), at, [](const auto &item, qsizetype x) { return item.start < x; });
    };

    // Name before content: the last content of the tag after its first matching name.
    for (qsizetype p = scan.nextMetaTag(0); p >= 0;) {
        const qsizetype tagEnd = scan.nextGt(p + 5);
        const auto attribute = startsFrom(attributes, p + 6);
        if (attribute != attributes.end() && attribute->start < tagEnd) {
            auto content = startsFrom(contents, tagEnd);
            if (content != contents.begin() && (--content)->start >= attribute->end)
                return decodeHtml(html.mid(content->valueStart, content->valueEnd - content->valueStart));
        }
        p = scan.nextMetaTag(tagEnd + 1);
    }
    // Content before name: the last content of the tag followed, before the next ">", by a matching name.
    for (qsizetype p = scan.nextMetaTag(0); p >= 0;) {
        const qsizetype tagEnd = scan.nextGt(p + 5);
        const auto first = startsFrom(contents, p + 6);
        for (auto content = startsFrom(contents, tagEnd); content != first;) {
            --content;
            const qsizetype after = content->valueEnd + 1;
            const auto attribute = startsFrom(attributes, after);
            if (attribute != attributes.end() && attribute->start < scan.nextGt(after))
                return decodeHtml(html.mid(content->valueStart, content->valueEnd - content->valueStart));
        }
        p = scan.nextMetaTag(tagEnd + 1);
    }
    return std::nullopt;
}

std::optional<QString> UrlPreviewService::extractTitle(const QString &html)
{
    const PageScan scan(html);
    for (qsizetype p = html.indexOf(QLatin1String("<title"), 0, Qt::CaseInsensitive); p >= 0;) {
        const qsizetype open = scan.nextGt(p + 6);
        if (open >= html.size())
            break;
        const qsizetype textStart = open + 1;
        const qsizetype close = html.indexOf(QLatin1Char('<'), textStart);
        if (close > textStart && PageScan::startsAt(html, close, u"</title>"))
            return decodeHtml(html.mid(textStart, close - textStart));
        p = html.indexOf(QLatin1String("<title"), open + 1, Qt::CaseInsensitive);
    }
    return std::nullopt;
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
