/*
 * Keeps one JSON tree in the service's state and tells open event streams about each change to it.
 * HTTP requests and the direct calls for tests both end in write(), which stores the value it is
 * given as it stands, so callers normalise first; a patch is the exception and is normalised
 * inside. Paths are handled as lists of decoded segments, and the tree is changed by rebuilding
 * the nodes along the path. A GET that asks for an event stream hands its socket to the stream
 * list, which write(), the keep-alive timer and the test hooks share.
 */
#include "fake/FakeRtdb.h"

#include "fake/FakeService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>

namespace nolu::test {

namespace {
// A plain value or null gives an empty object, so writing below a number or string replaces it
// with an object.
QJsonObject asObject(const QJsonValue &v)
{
    if (v.isObject())
        return v.toObject();
    if (v.isArray()) { // stored the way the hosted database keeps lists: keys "0", "1", ...
        QJsonObject o;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i)
            o.insert(QString::number(i), a[i]);
        return o;
    }
    return {};
}

// False, 0 and "" count as values and are kept. An empty array is not caught here, but normalise()
// has turned arrays into objects before it asks.
bool isEmpty(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined() || (v.isObject() && v.toObject().isEmpty());
}

// Normalises a written value: lists become keyed objects, empty objects and
// nulls inside it vanish.
QJsonValue normalise(const QJsonValue &v)
{
    if (!v.isObject() && !v.isArray())
        return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
    QJsonObject out;
    const QJsonObject in = asObject(v);
    // Children are cleaned before their parent is judged, so emptiness travels upwards:
    // {"a":{"b":null},"c":[5,null]} becomes {"c":{"0":5}}.
    for (auto it = in.begin(); it != in.end(); ++it) {
        const QJsonValue child = normalise(it.value());
        if (!isEmpty(child))
            out.insert(it.key(), child);
    }
    return out.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(out);
}

// Returns a rebuilt copy of the node with the value placed at path[i..]; the caller must store the
// result. Parents left empty disappear on the way back: setting a/b to null in {"a":{"b":1}}
// removes b, then a, and gives null. An empty path replaces the whole node.
QJsonValue setAt(const QJsonValue &node, const QStringList &path, int i, const QJsonValue &value)
{
    if (i == path.size())
        return value;
    QJsonObject o = asObject(node);
    const QJsonValue child = setAt(o.value(path[i]), path, i + 1, value);
    if (isEmpty(child))
        o.remove(path[i]);
    else
        o.insert(path[i], child);
    return o.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o);
}

// Compares whole segments, so "ab" does not lie under "a". Equal paths match, and an empty prefix
// matches every path.
bool startsWith(const QStringList &path, const QStringList &prefix)
{
    if (prefix.size() > path.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (path[i] != prefix[i])
            return false;
    }
    return true;
}

// Needs base to be a prefix of path: a/b/c seen from a gives "/b/c", and equal paths give "/".
QString relative(const QStringList &path, const QStringList &base)
{
    return QStringLiteral("/") + path.mid(base.size()).join(QLatin1Char('/'));
}

// The hexadecimal size counts the data without either line break, so 26 bytes are announced as
// "1a". Empty data would form the zero-size chunk that ends the body.
QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}
} // namespace

FakeRtdb::FakeRtdb(FakeService &service) : m_service(service)
{
    m_keepAlive.setInterval(30000);
    QObject::connect(&m_keepAlive, &QTimer::timeout, &m_keepAlive, [this] {
        for (auto &s : m_streams)
            send(s, "keep-alive", QJsonValue::Null);
    });
}

FakeRtdb::~FakeRtdb() = default;

QStringList FakeRtdb::split(const QString &path)
{
    QStringList out;
    // Decoding follows splitting, so an encoded "%2F" stays inside its segment. Extra slashes are
    // dropped: "/a//b/" gives a, b.
    for (const QString &s : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out.append(QUrl::fromPercentEncoding(s.toUtf8()));
    return out;
}

QJsonValue FakeRtdb::valueAt(const QStringList &path) const
{
    QJsonValue v = m_service.m_state.rtdbRoot;
    for (const QString &seg : path) {
        if (!v.isObject() && !v.isArray())
            return QJsonValue::Null;
        v = asObject(v).value(seg);
    }
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

QJsonValue FakeRtdb::get(const QString &path) const
{
    return valueAt(split(path));
}

void FakeRtdb::put(const QString &path, const QJsonValue &value)
{
    write(split(path), normalise(value), false, {});
}

QString FakeRtdb::post(const QString &path, const QJsonValue &value)
{
    const QString key = pushKey();
    write(split(path) << key, normalise(value), false, {});
    return key;
}

void FakeRtdb::patch(const QString &path, const QJsonObject &members)
{
    // Members go in unnormalised because write() needs each key, nulls included, to delete and to
    // report.
    write(split(path), {}, true, members);
}

void FakeRtdb::remove(const QString &path)
{
    write(split(path), QJsonValue::Null, false, {});
}

void FakeRtdb::write(const QStringList &path, const QJsonValue &value, bool isPatch, const QJsonObject &patchBody)
{
    // Streams below the written node see their whole new value; remember the old.
    QList<QPair<int, QJsonValue>> below;
    // Must run before the tree changes. The strict size test leaves out streams exactly at the
    // path, which are served by the next loop and would otherwise be told twice.
    for (int i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].path.size() > path.size() && startsWith(m_streams[i].path, path))
            below.append({i, valueAt(m_streams[i].path)});
    }
    QJsonValue &root = m_service.m_state.rtdbRoot;
    QJsonObject normalisedPatch;
    if (isPatch) {
        for (auto it = patchBody.begin(); it != patchBody.end(); ++it) {
            const QJsonValue v = normalise(it.value());
            // Nulls stay in the event body so that listeners learn of deletions.
            normalisedPatch.insert(it.key(), v);
            // A key may itself be a path: patching a with "b/c" sets a/b/c and leaves the other
            // children of b alone.
            root = setAt(root, path + split(it.key()), 0, v);
        }
    } else {
        root = setAt(root, path, 0, value);
    }
    // Streams at or above the written path get the event even when the value is the same as
    // before.
    for (auto &s : m_streams) {
        if (!startsWith(path, s.path))
            continue;
        QJsonObject event{{QStringLiteral("path"), relative(path, s.path)}};
        event.insert(QStringLiteral("data"), isPatch ? QJsonValue(normalisedPatch) : value);
        send(s, isPatch ? "patch" : "put", event);
    }
    for (const auto &[index, old] : below) {
        const QJsonValue now = valueAt(m_streams[index].path);
        // A write higher up may leave this node untouched, so only a real difference is sent.
        if (now != old)
            send(m_streams[index], "put", QJsonObject{{QStringLiteral("path"), QStringLiteral("/")}, {QStringLiteral("data"), now}});
    }
}

void FakeRtdb::send(Stream &stream, const QByteArray &event, const QJsonValue &data)
{
    if (!stream.socket || stream.socket->state() != QAbstractSocket::ConnectedState)
        return;
    stream.socket->write(chunk("event: " + event + "\ndata: " + jsonText(data) + "\n\n"));
}

void FakeRtdb::openStream(QTcpSocket *socket, const QStringList &path)
{
    // The header promises chunked encoding, so everything written to this socket afterwards has to
    // be framed as chunks.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                  "Transfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n");
    m_streams.append({path, QPointer<QTcpSocket>(socket)});
    // The timer serves as context object, so the connection ends when this object is destroyed.
    // Entries whose socket is already gone are swept out as well.
    QObject::connect(socket, &QTcpSocket::disconnected, &m_keepAlive, [this, s = QPointer<QTcpSocket>(socket)] {
        m_streams.removeIf([&](const Stream &st) { return !st.socket || st.socket == s; });
    });
    send(m_streams.last(), "put",
         QJsonObject{{QStringLiteral("path"), QStringLiteral("/")}, {QStringLiteral("data"), valueAt(path)}});
    if (!m_keepAlive.isActive())
        m_keepAlive.start();
}

int FakeRtdb::streamCount(const QString &path) const
{
    const QStringList want = split(path);
    int n = 0;
    for (const auto &s : m_streams) {
        // An empty path counts all streams, while "/" splits to no segments and counts just those
        // at the root.
        if (s.socket && s.socket->state() == QAbstractSocket::ConnectedState && (path.isEmpty() || s.path == want))
            ++n;
    }
    return n;
}

void FakeRtdb::closeStreams()
{
    // Emptying the list first means these streams get no further events, although their sockets
    // may stay connected after the final chunk.
    const auto streams = std::exchange(m_streams, {});
    for (const auto &s : streams) {
        if (s.socket)
            s.socket->write("0\r\n\r\n");
    }
}

void FakeRtdb::dropStreams()
{
    // abort() can emit disconnected at once, and that handler edits m_streams; looping over the
    // detached list keeps the iteration valid.
    const auto streams = std::exchange(m_streams, {});
    for (const auto &s : streams) {
        if (s.socket)
            s.socket->abort();
    }
}

void FakeRtdb::sendRaw(const QString &path, const QByteArray &bytes)
{
    const QStringList want = split(path);
    for (const auto &s : std::as_const(m_streams)) {
        // Still framed as a chunk, so the HTTP layer stays intact and the odd bytes reach the
        // client's event parser.
        if (s.path == want && s.socket && s.socket->state() == QAbstractSocket::ConnectedState)
            s.socket->write(chunk(bytes));
    }
}

void FakeRtdb::setKeepAliveIntervalMs(int ms)
{
    m_keepAlive.setInterval(ms);
}

QString FakeRtdb::pushKey()
{
    // Keys sort in the order they were made, like the hosted database's.
    static const char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    // If the clock is set back, the last time is used again, so later keys still sort after
    // earlier ones.
    qint64 now = std::max(m_service.nowMs(), m_lastPushMs);
    m_lastPushMs = now;
    QString key(20, QLatin1Char('-'));
    // Eight base-64 digits of the time, filled from the right. The alphabet is in ascending byte
    // order, which makes text order follow number order: 65 gives "------00", since '0' stands for
    // 1.
    for (int i = 7; i >= 0; --i) {
        key[i] = QLatin1Char(kAlphabet[now % 64]);
        now /= 64;
    }
    // The counter is not reset for a new millisecond, so keys made at the same time differ and
    // keep their order.
    quint64 counter = ++m_pushCounter;
    for (int i = 19; i >= 8; --i) {
        key[i] = QLatin1Char(kAlphabet[counter % 64]);
        counter /= 64;
    }
    return key;
}

Reply FakeRtdb::handle(const LoggedRequest &request)
{
    if (!m_authToken.isEmpty() && request.queryValue(QStringLiteral("auth")) != m_authToken)
        return Reply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Permission denied")}});
    const QStringList path = split(request.path);
    const QByteArray &m = request.method;
    if (m == "GET") {
        if (request.header("Accept").contains("text/event-stream")) {
            Reply r;
            // The stream opens only when takeOver is called with the socket; path is captured by
            // value because this call has returned by then.
            r.takeOver = [this, path](QTcpSocket *socket) { openStream(socket, path); };
            return r;
        }
        return Reply::json(200, valueAt(path));
    }
    if (m == "DELETE") {
        write(path, QJsonValue::Null, false, {});
        return Reply::json(200, QJsonValue::Null);
    }
    // GET and DELETE are answered above because they need no body. A JSON null is not undefined,
    // so PUT with null passes and deletes the node.
    if (request.json.isUndefined())
        return Reply::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Invalid data; couldn't parse JSON object.")}});
    if (m == "PUT") {
        const QJsonValue v = normalise(request.json);
        write(path, v, false, {});
        // The reply shows what was stored: PUT of [5,null] answers {"0":5}.
        return Reply::json(200, v);
    }
    if (m == "POST") {
        const QString key = pushKey();
        write(QStringList(path) << key, normalise(request.json), false, {});
        return Reply::json(200, QJsonObject{{QStringLiteral("name"), key}});
    }
    if (m == "PATCH") {
        if (!request.json.isObject())
            return Reply::json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Invalid data; couldn't parse JSON object.")}});
        write(path, {}, true, request.json.toObject());
        return Reply::json(200, request.json);
    }
    return Reply::json(405, QJsonObject{{QStringLiteral("error"), QStringLiteral("Method not allowed")}});
}

} // namespace nolu::test
