#include "core/services/RtdbEventStream.h"

#include "core/utils/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

namespace nolu {

RtdbEventStream::RtdbEventStream(QNetworkAccessManager &nam, QNetworkRequest request,
                                 std::chrono::milliseconds connectGuard, EventHandler onEvent,
                                 ErrorHandler onStreamError, EndHandler onEnd, QObject *parent)
    : QObject(parent), m_onEvent(std::move(onEvent)), m_onStreamError(std::move(onStreamError)),
      m_onEnd(std::move(onEnd))
{
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(0); // a quiet stream is not a dead one
    m_reply = nam.get(request);
    // The network layer reads no further ahead than this, so a line past the
    // limit ends the stream within it.
    m_reply->setReadBufferSize(kReadAhead);
    m_guard.setSingleShot(true);
    m_guard.setInterval(connectGuard);
    connect(&m_guard, &QTimer::timeout, this, [this] {
        if (!m_reply || m_headers)
            return;
        m_timedOut = true;
        m_reply->abort(); // finished follows at once
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &RtdbEventStream::onHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &RtdbEventStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &RtdbEventStream::onFinished);
    m_guard.start();
}

RtdbEventStream::~RtdbEventStream()
{
    release();
}

void RtdbEventStream::release()
{
    m_guard.stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater(); // may be inside one of its own signals
    }
}

void RtdbEventStream::onHeaders()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const QVariant redirect = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    const int code = status.toInt();
    if (code >= 300 && code < 400 && redirect.isValid())
        return; // the manager follows it; the guard keeps running
    m_headers = true;
    m_status = code;
    m_guard.stop();
}

void RtdbEventStream::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_headers)
        onHeaders();
    if (m_status != 200) {
        // Read to its end and dropped, as far as an error's text can go.
        m_dropped += m_reply->skip(m_reply->bytesAvailable());
        if (m_dropped > kMaxLine)
            finish(End::Rejected);
        return;
    }
    m_buffer += m_reply->readAll();
    qsizetype start = 0;
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n', start)) >= 0) {
        if (nl - start > kMaxLine) {
            finish(End::TooLong);
            return;
        }
        const QByteArray line = m_buffer.mid(start, nl - start);
        start = nl + 1;
        if (!handleLine(line))
            return; // `this` may be gone
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLine)
        finish(End::TooLong);
}

bool RtdbEventStream::handleLine(const QByteArray &line)
{
    QPointer<RtdbEventStream> self(this);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError()) {
        if (m_onStreamError)
            m_onStreamError();
        return self && m_reply;
    }
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("data:")))
        return true;
    const QString payload = trimmed.mid(5).trimmed();
    if (payload.isEmpty() || payload == QLatin1String("null"))
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return true;
    const QJsonObject event = doc.object();
    const QString path = json::textOf(event.value(QLatin1String("path"))).value_or(QString());
    if (m_onEvent)
        m_onEvent(path, event.value(QLatin1String("data")));
    return self && m_reply;
}

void RtdbEventStream::onFinished()
{
    if (!m_reply)
        return;
    if (!m_headers)
        onHeaders();
    End end;
    if (m_timedOut || !m_headers)
        end = End::ConnectFailed;
    else if (m_status != 200)
        end = End::Rejected;
    else if (m_reply->error() != QNetworkReply::NoError)
        end = End::Cut;
    else
        end = End::Finished;
    if (end == End::Finished) {
        // The rest of the body, then a last line without its line break.
        onReadyRead();
        if (!m_reply)
            return;
        if (!m_buffer.isEmpty()) {
            const QByteArray last = std::exchange(m_buffer, {});
            if (!handleLine(last))
                return;
        }
    }
    finish(end);
}

void RtdbEventStream::finish(End end)
{
    const int status = m_status;
    release();
    m_buffer.clear();
    if (m_onEnd)
        m_onEnd(end, status); // may destroy this
}

} // namespace nolu
