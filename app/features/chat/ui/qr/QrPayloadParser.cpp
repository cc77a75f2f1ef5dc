#include "features/chat/ui/qr/QrPayloadParser.h"

#include "core/config/AppConfig.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace nolu {

namespace {
QString firstNonEmpty(const QUrlQuery &query, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        if (!value.isEmpty())
            return value;
    }
    return {};
}
} // namespace

QString QrPayloadParser::digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

QString QrPayloadParser::configuredApiHost()
{
    return QUrl(AppConfig::current().apiOrigin).host();
}

QrPayload QrPayloadParser::classify(const QString &text, const QString &apiHost)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text that does not parse as an address skips straight to the digits.
    if (url.isValid()) {
        const QString host = url.host(); // QUrl keeps hosts and schemes in lower case
        const bool ours = url.scheme() == u"nolu"
                          || (!apiHost.isEmpty() && !host.isEmpty() && host.compare(apiHost, Qt::CaseInsensitive) == 0);
        if (ours) {
            const QUrlQuery query(url);
            const QString path = url.path(QUrl::FullyDecoded);
            if (host == u"link" || path.contains(u"/link") || query.hasQueryItem(QStringLiteral("s"))) {
                const QString session = firstNonEmpty(query, {"s", "session_id"});
                if (!session.isEmpty())
                    return {QrPayload::Kind::LinkDevice, session, {}};
            }
            if (path.contains(u"/chat") || host == u"chat") {
                const QString target = firstNonEmpty(query, {"to", "user", "phone"});
                if (!target.isEmpty())
                    return {QrPayload::Kind::Connect, target, {}};
            }
        }
        if (url.scheme() == u"http" || url.scheme() == u"https")
            return {QrPayload::Kind::OpenUrl, trimmed, url};
    }
    const QString digits = digitsOf(trimmed);
    if (digits.size() >= 10)
        return {QrPayload::Kind::Digits, digits, {}};
    return {QrPayload::Kind::Text, trimmed, {}};
}

QrPayload QrPayloadParser::ownLink(const QString &text, const QString &apiHost)
{
    const auto ours = [](const QrPayload &p) {
        return p.kind == QrPayload::Kind::LinkDevice || p.kind == QrPayload::Kind::Connect;
    };
    const QrPayload whole = classify(text, apiHost);
    if (ours(whole))
        return whole;
    // A desktop link grants full access: only a text that is that link asks
    // for it, never one word of a longer text (a message can carry one).
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const QrPayload p = classify(word, apiHost);
        if (p.kind == QrPayload::Kind::Connect)
            return p;
    }
    return {};
}

} // namespace nolu
