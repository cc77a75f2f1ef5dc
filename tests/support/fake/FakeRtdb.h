#pragma once

// The realtime database of the fake service: a JSON tree addressed as
// "<base>/<path>.json" with GET, PUT, POST, PATCH and DELETE, and event
// streams ("Accept: text/event-stream") that first send the whole value at
// the path as {"path": "/", "data": ...} and then "put" / "patch" events as
// the tree changes, the way the hosted database does.

#include "fake/FakeHttp.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpSocket;

namespace nolu::test {

class FakeService;

class FakeRtdb {
public:
    explicit FakeRtdb(FakeService &service);
    ~FakeRtdb();

    // Direct access for tests; writes notify open streams like requests do.
    QJsonValue get(const QString &path) const; // null when absent
    void put(const QString &path, const QJsonValue &value);
    QString post(const QString &path, const QJsonValue &value); // gives the generated key
    void patch(const QString &path, const QJsonObject &members);
    void remove(const QString &path);

    int streamCount(const QString &path = {}) const; // open streams (at `path` when given)
    void closeStreams();                             // ends every stream cleanly
    void dropStreams();                              // cuts every stream's connection
    void setKeepAliveIntervalMs(int ms);
    // Writes `bytes` as they are (one chunk) to every stream at `path`: event
    // lines the tree would never produce, half lines, bad bytes.
    void sendRaw(const QString &path, const QByteArray &bytes);
    // When set, requests must carry the query "auth" with this value (else 401).
    void setAuthToken(const QString &token) { m_authToken = token; }
    QString authToken() const { return m_authToken; }

    Reply handle(const LoggedRequest &request);

private:
    struct Stream {
        QStringList path;
        QPointer<QTcpSocket> socket;
    };
    static QStringList split(const QString &path);
    QJsonValue valueAt(const QStringList &path) const;
    void write(const QStringList &path, const QJsonValue &value, bool isPatch, const QJsonObject &patchBody);
    void send(Stream &stream, const QByteArray &event, const QJsonValue &data);
    void openStream(QTcpSocket *socket, const QStringList &path);
    void prune();
    QString pushKey();

    FakeService &m_service;
    QList<Stream> m_streams;
    QTimer m_keepAlive;
    QString m_authToken;
    qint64 m_lastPushMs = 0;
    quint64 m_pushCounter = 0;
};

} // namespace nolu::test
