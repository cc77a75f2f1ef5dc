#include "core/api/AnswerDigest.h"

#include <QHash>
#include <QRandomGenerator>

namespace nolu::api {

QByteArray answerDigest(const QByteArray &body)
{
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return QByteArray::number(body.size()) + ':' + QByteArray::number(quint64(qHash(QByteArrayView(body), seed)));
}

} // namespace nolu::api
