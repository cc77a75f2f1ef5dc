#include "core/api/CappedBody.h"

#include <QNetworkReply>

namespace nolu::api {

CappedBody::CappedBody(QNetworkReply *reply, qint64 cap) : QObject(reply), m_reply(reply), m_cap(cap)
{
    reply->setReadBufferSize(kAnswerReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &CappedBody::checkLength);
    connect(reply, &QIODevice::readyRead, this, &CappedBody::read);
}

void CappedBody::checkLength()
{
    if (m_exceeded || !m_reply)
        return;
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > m_cap) {
        m_exceeded = true;
        m_reply->abort();
    }
}

void CappedBody::read()
{
    if (m_exceeded || !m_reply || !m_reply->isOpen())
        return;
    m_body += m_reply->readAll();
    if (m_body.size() > m_cap) {
        m_exceeded = true;
        m_dropped = m_body.size();
        m_body = QByteArray();
        m_reply->abort();
    }
}

QByteArray CappedBody::take()
{
    read();
    return m_exceeded ? QByteArray() : std::exchange(m_body, QByteArray());
}

} // namespace nolu::api
