#pragma once

// One server-sent event stream of the realtime database, read line by line:
// only "data:" lines count, their payload must be a JSON object
// {"path", "data"}; empty and "null" payloads (keep-alives) and event-name
// lines are skipped. No transfer time-out: a connect guard aborts only a
// request whose answer does not begin in time. Destroying the stream aborts
// its request at once.

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
#include <QNetworkReply>

namespace nolu {

class RtdbEventStream : public QObject {
    Q_OBJECT
public:
    enum class End {
        Rejected,      // an answer other than 200 (read to its end)
        ConnectFailed, // no answer, or none within the connect guard
        Cut,           // the connection broke after the answer began
        Finished,      // the server ended the stream
        TooLong,       // a line beyond the size limit
    };

    using EventHandler = std::function<void(const QString &path, const QJsonValue &data)>;
    using ErrorHandler = std::function<void()>;
    using EndHandler = std::function<void(End end, int status)>;

    // The handlers may destroy the stream; nothing runs after that.
    RtdbEventStream(QNetworkAccessManager &nam, QNetworkRequest request, std::chrono::milliseconds connectGuard,
                    EventHandler onEvent, ErrorHandler onStreamError, EndHandler onEnd, QObject *parent = nullptr);
    ~RtdbEventStream() override;

    bool isOpen() const { return m_reply != nullptr; }
    // Aborts the request now; no handler runs after it. Safe inside a handler.
    void close() { release(); }

    static constexpr qsizetype kMaxLine = 8 * 1024 * 1024;
    static constexpr qint64 kReadAhead = 1024 * 1024;

private:
    void onHeaders();
    void onReadyRead();
    void onFinished();
    bool handleLine(const QByteArray &line); // false when the stream was destroyed or ended
    void finish(End end);
    void release();

    QPointer<QNetworkReply> m_reply;
    QTimer m_guard;
    QByteArray m_buffer;
    int m_status = 0;
    qint64 m_dropped = 0;
    bool m_headers = false;
    bool m_timedOut = false;
    EventHandler m_onEvent;
    ErrorHandler m_onStreamError;
    EndHandler m_onEnd;
};

} // namespace nolu
