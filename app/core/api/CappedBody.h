#pragma once

// The body of an API answer read as its bytes arrive, held to a cap: an
// announced length past it, or the bytes themselves passing it, abort the
// reply at once, so no answer is read whole before its size is known.

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace nolu::api {

// What any answer may take unless its call asks more.
inline constexpr qint64 kAnswerCap = 32LL * 1024 * 1024;
// The chat's pages and the conversation list: a few very long texts fit.
inline constexpr qint64 kLargeAnswerCap = 128LL * 1024 * 1024;
// What the network layer reads ahead of this reader.
inline constexpr qint64 kAnswerReadBuffer = 256 * 1024;

class CappedBody : public QObject {
    Q_OBJECT
public:
    // Reads `reply` from now on; set up before the event loop runs again.
    CappedBody(QNetworkReply *reply, qint64 cap);

    bool exceeded() const { return m_exceeded; }
    // Body bytes taken from the reply so far.
    qint64 received() const { return m_body.size() + m_dropped; }
    qint64 cap() const { return m_cap; }
    // The whole body once the reply finished (what is left is read first).
    QByteArray take();

private:
    void read();
    void checkLength();

    QPointer<QNetworkReply> m_reply;
    qint64 m_cap;
    QByteArray m_body;
    qint64 m_dropped = 0;
    bool m_exceeded = false;
};

} // namespace nolu::api
