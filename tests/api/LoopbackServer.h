/*
 * Turns raw socket bytes into recorded requests and scripted answers, one answer to a connection.
 * New sockets go to attach(), whose read callback gathers bytes until a whole request is there,
 * stores it in the shared request list and then asks the handler for the reply. It all happens in
 * signal callbacks and timers, so nothing is read or answered unless the event loop of the
 * server's thread runs.
 */
#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for client tests: records each
// request as sent on the wire and answers what the test says (a status and a
// body, a delay, or silence). Plain or TLS.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace nolu::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // path and query, as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // Cuts the target at the first question mark: "/a?b=1" gives "/a", and a target without a
    // query comes back whole.
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
};

struct ScriptedReply {
    int status = 200;
    QByteArray body = R"({"success":true,"data":null})";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    // The connection stays open, so the client has to run into its own time limit.
    bool silent = false; // read the request, never answer
};

class LoopbackServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    LoopbackServer() : LoopbackServer(nullptr) {}
    // TLS when `ssl` is given.
    explicit LoopbackServer(const QSslConfiguration *ssl)
    {
        if (ssl) {
            auto *server = new QSslServer;
            server->setSslConfiguration(*ssl);
            m_server.reset(server);
            QObject::connect(server, &QSslServer::errorOccurred, server, [](QSslSocket *, QAbstractSocket::SocketError) {});
        } else {
            m_server.reset(new QTcpServer);
        }
        // The signal tells that a socket waits in the queue; the loop then takes all that wait, so
        // none is left behind if several came together.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                attach(s);
        });
        // Port 0 lets the system pick a free port, so servers in one test don't collide; port()
        // and origin() are only useful after this call.
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server->serverPort(); }
    QString origin(const char *scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port());
    }
    void setHandler(Handler h) { m_handler = std::move(h); }
    // One answer for every request.
    void reply(ScriptedReply r)
    {
        m_handler = [r](const RecordedRequest &) { return r; };
    }
    // A reference to the live list: it grows as later requests come in.
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    void attach(QTcpSocket *socket)
    {
        socket->setParent(m_server.get());
        // Shared with the read callback, so bytes of a half-received request are kept between two
        // signals for as long as the socket lives.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            RecordedRequest req;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            // Splitting on the line feed leaves a carriage return at each line's end, which
            // trimmed() removes. If a name comes twice, the later value replaces the earlier one.
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const int length = req.headers.value("content-length", "0").toInt();
            // The 4 is the blank line's "\r\n\r\n". With the header block ending at 60 and a
            // length of 10, the request is whole at 74 bytes; below that, wait for more.
            if (buffer->size() < end + 4 + length)
                return;
            req.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            m_requests.append(req);
            const ScriptedReply r = m_handler ? m_handler(req) : ScriptedReply{};
            if (r.silent)
                return;
            // The client may hang up while a delayed answer waits, and the socket then deletes
            // itself; the guard turns null instead of dangling.
            QPointer<QTcpSocket> guard(socket);
            auto answer = [guard, r] {
                if (!guard)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " Status\r\n";
                out += "Content-Type: " + r.contentType + "\r\n";
                for (const auto &[k, v] : r.headers)
                    out += k + ": " + v + "\r\n";
                out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
                guard->write(out);
                guard->flush();
                // Closes only after the pending bytes are written, so the answer is not cut short.
                guard->disconnectFromHost();
            };
            if (r.delayMs > 0)
                QTimer::singleShot(r.delayMs, socket, answer);
            else
                answer();
        });
    }

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
};

} // namespace nolu::test
