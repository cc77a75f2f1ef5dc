/*
 * Decodes request bodies and paths into values a route handler can look up by name, and builds the
 * replies and overrides that answer them. parseMultipart, parseJsonValue and matchPath do the
 * decoding, while the makers of Reply and Override fill in plain objects, with jsonText writing
 * their JSON bodies. Bad or missing input shows as an empty or undefined value, a null pointer or
 * false. Nothing changeable is shared between calls, so they need no particular order.
 */
#include "fake/FakeHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace nolu::test {

// The first header of that name wins when it is repeated. A header sent blank also gives an empty
// result; hasHeader tells the two cases apart.
QByteArray LoggedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool LoggedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString LoggedRequest::bearer() const
{
    const QByteArray value = header("Authorization");
    static const QByteArray kPrefix = "Bearer ";
    // The prefix is compared with its case and its space: "Bearer abc" gives "abc", while "bearer
    // abc" gives nothing.
    if (!value.startsWith(kPrefix))
        return {};
    return QString::fromUtf8(value.mid(kPrefix.size())).trimmed();
}

QString LoggedRequest::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// The pointer leads into this request's own parts, so it must not outlive the request. When a name
// is repeated, the first part is returned.
const MultipartPart *LoggedRequest::part(const QByteArray &name) const
{
    for (const auto &p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

Reply Reply::json(int status, const QJsonValue &value)
{
    Reply r;
    r.status = status;
    r.body = jsonText(value);
    return r;
}

Reply Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

Override Override::json(int status, const QJsonValue &body)
{
    Override o;
    o.status = status;
    o.body = jsonText(body);
    return o;
}

Override Override::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Override o;
    o.status = status;
    o.body = body;
    o.contentType = contentType;
    return o;
}

// Only the kind and the delay matter here; the status and body keep their defaults, as the real
// handler supplies the answer.
Override Override::delayed(int ms)
{
    Override o;
    o.kind = Kind::Handler;
    o.delayMs = ms;
    return o;
}

Override Override::silence()
{
    Override o;
    o.kind = Kind::Silence;
    return o;
}

Override Override::drop()
{
    Override o;
    o.kind = Kind::Drop;
    return o;
}

Override Override::lostAnswer()
{
    Override o;
    o.kind = Kind::Lost;
    return o;
}

Override Override::socket(std::function<void(QTcpSocket *)> answer)
{
    Override o;
    o.kind = Kind::TakeOver;
    o.takeOver = std::move(answer);
    return o;
}

Override &Override::withQuery(const QString &key, const QString &value)
{
    // when() holds a single condition, so this replaces an earlier one and does not add to it. An
    // empty value asks only that the key be present.
    return when([key, value](const LoggedRequest &r) {
        return r.query.hasQueryItem(key) && (value.isEmpty() || r.queryValue(key) == value);
    });
}

Override &Override::withoutQuery(const QString &key)
{
    return when([key](const LoggedRequest &r) { return !r.query.hasQueryItem(key); });
}

QString ApiRequest::text(const QString &key) const
{
    const QJsonValue v = body().value(key);
    if (v.isString())
        return v.toString();
    // Numbers go through the JSON writer, so 5 becomes "5". Null, arrays, objects and missing keys
    // end in the empty text below.
    if (v.isDouble())
        return QString::fromUtf8(jsonText(v));
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

bool matchPath(const QString &pattern, const QString &path, QHash<QString, QString> *params)
{
    // Empty segments are dropped, so "/media//7/" is matched like "/media/7".
    const QStringList want = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList have = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QHash<QString, QString> found;
    bool rest = false;
    for (int i = 0; i < want.size(); ++i) {
        if (want[i] == QLatin1String("*") && i == want.size() - 1) {
            rest = true;
            break;
        }
        if (i >= have.size())
            return false;
        // Decoding happens after the split, so an encoded slash stays inside its parameter and
        // does not add a segment.
        if (want[i].startsWith(QLatin1Char(':')))
            found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        else if (want[i] != have[i])
            return false;
    }
    if (!rest && have.size() != want.size())
        return false;
    // The caller's hash is written only on a full match; a failed attempt leaves it as it was.
    if (params)
        *params = found;
    return true;
}

namespace {
// The name must follow the start or a semicolon, so looking for "name" does not stop inside
// "filename".
QByteArray headerParam(const QByteArray &header, const QByteArray &name)
{
    // name="value" or name=value inside a header such as Content-Disposition.
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=(\"((?:[^\"\\\\]|\\\\.)*)\"|[^;]*)")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(name))),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromUtf8(header));
    if (!m.hasMatch())
        return {};
    // Group 2 takes part only when the value is quoted. Testing its position, not its text, keeps
    // an empty quoted value from falling through and being returned with its quotes.
    if (m.capturedStart(2) >= 0) {
        QString v = m.captured(2);
        v.replace(QLatin1String("\\\""), QLatin1String("\""));
        v.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        return v.toUtf8();
    }
    return m.captured(1).trimmed().toUtf8();
}
} // namespace

QList<MultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<MultipartPart> parts;
    if (!contentType.toLower().startsWith("multipart/"))
        return parts;
    const QByteArray boundary = headerParam(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the data. A part with no delimiter after it is
        // dropped; those already read are kept.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;
        MultipartPart part;
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray key = l.left(colon).trimmed();
            const QByteArray value = l.mid(colon + 1).trimmed();
            part.headers.append({key, value});
            if (key.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.name = headerParam(value, "name");
                part.fileName = QString::fromUtf8(headerParam(value, "filename"));
            } else if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        // The data starts after the four bytes of the blank line: with headerEnd 60 and next 69 it
        // is the 5 bytes from 64 on.
        part.data = body.mid(headerEnd + 4, next - (headerEnd + 4));
        parts.append(part);
        // Skips the line break so that pos stands on the dashes again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

QJsonValue parseJsonValue(const QByteArray &text)
{
    if (text.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapped so scalars parse too (a realtime-database PUT may send "ended").
    QJsonParseError error{};
    // The text "ended" in quotes becomes a one-element array. The size check refuses input such as
    // 1,2, which the brackets would otherwise turn into a valid array of two.
    const auto doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return "null";
    // The reverse of the wrapping in parseJsonValue: the value is written as a one-element array
    // and the outer brackets are cut off, which lets bare strings and numbers through.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace nolu::test
