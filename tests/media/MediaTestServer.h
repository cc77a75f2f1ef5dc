#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for media tests: scripted answers per
// path, a log of requests, slow and stalled answers.

#include "core/config/AppConfig.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace nolu::test {

struct MediaRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
};

struct MediaRoute {
    MediaRoute(int s = 200, QByteArray b = {}, QList<QPair<QByteArray, QByteArray>> h = {}, int delay = 0, bool st = false)
        : status(s), body(std::move(b)), headers(std::move(h)), delayMs(delay), stall(st) {}
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    // Send the headers and half the body, then nothing more.
    bool stall = false;
    // Without a Content-Length: this many bytes of "s", then close.
    qint64 streamBytes = 0;
    // Without a Content-Length: one byte every this many ms, never ending.
    int dripMs = 0;
    // With its Content-Length: the body in eight parts, one every this many ms.
    int paceMs = 0;
};

class MediaTestServer {
public:
    // `address` Any: also reached through 0.0.0.0, :: and ::1.
    explicit MediaTestServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const { return origin() + path; }
    void route(const QByteArray &path, MediaRoute route) { m_routes.insert(path, std::move(route)); }
    int hits(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : requests)
            n += r.path == path ? 1 : 0;
        return n;
    }

    // Body bytes handed to the sockets of streamed answers, by path.
    qint64 streamed(const QByteArray &path) const { return m_streamed.value(path); }

    QList<MediaRequest> requests;

private:
    void accept(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            MediaRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            requests << request;
            const MediaRoute route = m_routes.value(request.path, MediaRoute{404, "not found"});
            QPointer<QTcpSocket> guard(socket);
            const QByteArray path = request.path;
            auto answer = [this, guard, route, path] {
                if (!guard)
                    return;
                QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + reason(route.status) + "\r\n";
                for (const auto &[name, value] : route.headers)
                    head += name + ": " + value + "\r\n";
                const bool unsized = route.streamBytes > 0 || route.dripMs > 0;
                if (!unsized)
                    head += "Content-Length: " + QByteArray::number(route.body.size() * (route.stall ? 2 : 1)) + "\r\n";
                head += "Connection: close\r\n\r\n";
                guard->write(head);
                if (route.dripMs > 0) {
                    auto *drip = new QTimer(guard);
                    QObject::connect(drip, &QTimer::timeout, guard, [guard] { guard->write("d"); });
                    drip->start(route.dripMs);
                    return;
                }
                if (route.streamBytes > 0) {
                    // Fed as the socket drains, so the whole body is never held here.
                    auto left = std::make_shared<qint64>(route.streamBytes);
                    auto feed = [this, guard, left, path] {
                        while (guard && *left > 0 && guard->bytesToWrite() < 256 * 1024) {
                            const qint64 n = std::min<qint64>(*left, 64 * 1024);
                            guard->write(QByteArray(n, 's'));
                            *left -= n;
                            m_streamed[path] += n;
                        }
                        if (guard && *left == 0 && guard->bytesToWrite() == 0)
                            guard->disconnectFromHost();
                    };
                    QObject::connect(guard, &QTcpSocket::bytesWritten, guard, feed);
                    feed();
                    return;
                }
                if (route.paceMs > 0) {
                    auto part = std::make_shared<int>(0);
                    auto *pace = new QTimer(guard);
                    QObject::connect(pace, &QTimer::timeout, guard, [guard, route, part, pace] {
                        const qsizetype size = (route.body.size() + 7) / 8;
                        guard->write(route.body.mid(*part * size, size));
                        if (++*part == 8) {
                            pace->stop();
                            guard->disconnectFromHost();
                        }
                    });
                    pace->start(route.paceMs);
                    return;
                }
                if (route.stall) {
                    guard->write(route.body.left(route.body.size() / 2 + 1));
                    return;
                }
                guard->write(route.body);
                guard->disconnectFromHost();
            };
            if (route.delayMs > 0)
                QTimer::singleShot(route.delayMs, socket, answer);
            else
                answer();
        });
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    QTcpServer m_server;
    QHash<QByteArray, MediaRoute> m_routes;
    QHash<QByteArray, qint64> m_streamed;
};

// The API's server and a second origin, both on loopback, with the app's
// settings pointing at the API's (fetches from loopback allowed, so the
// second origin answers too).
inline void serveApiAndOtherOrigin(std::unique_ptr<MediaTestServer> &api, std::unique_ptr<MediaTestServer> &other)
{
    api = std::make_unique<MediaTestServer>();
    other = std::make_unique<MediaTestServer>();
    AppConfig config;
    config.apiOrigin = api->origin();
    config.allowLoopbackFetches = true;
    AppConfig::setCurrent(config);
}

} // namespace nolu::test
