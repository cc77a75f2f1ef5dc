/*
 * Collects a reply's body in one array and aborts the reply once its announced or actual size
 * passes the cap. Header and data signals drive it; once the exceeded flag is set, nothing more is
 * read.
 */
#include "core/api/CappedBody.h"

#include <QNetworkReply>

#include <algorithm>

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
        // Set before the abort, which can emit signals that lead back into this object.
        m_exceeded = true;
        m_reply->abort();
    } else if (known && length > m_body.capacity()) {
        // Sized once: a large body is not copied again as it grows.
        m_body.reserve(length);
    }
}

void CappedBody::read()
{
    if (m_exceeded || !m_reply || !m_reply->isOpen())
        return;
    // Straight into the body, with no copy of each piece on its way.
    for (qint64 available = m_reply->bytesAvailable(); available > 0; available = m_reply->bytesAvailable()) {
        const qsizetype at = m_body.size();
        // Tested before the array grows: with a cap of 100, 90 bytes held and 20 waiting give 110,
        // which goes to the dropped count while the body is freed.
        if (at + available > m_cap) {
            m_exceeded = true;
            m_dropped = at + available;
            m_body = QByteArray();
            m_reply->abort();
            return;
        }
        m_body.resize(at + available);
        const qint64 got = m_reply->read(m_body.data() + at, available);
        // Trims the room the read did not fill; an error's -1 counts as zero bytes.
        m_body.resize(at + std::max<qint64>(got, 0));
        if (got <= 0)
            return;
    }
}

QByteArray CappedBody::take()
{
    read();
    return m_exceeded ? QByteArray() : std::exchange(m_body, QByteArray());
}

} // namespace nolu::api
