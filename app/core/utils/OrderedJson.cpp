#include "core/utils/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nolu::json {

QByteArray valueText(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects: wrap and strip the brackets.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue(QJsonValue::Null) : value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

OrderedObject &OrderedObject::add(const QString &key, const QJsonValue &value)
{
    m_members.append({key, value});
    return *this;
}

QByteArray OrderedObject::text() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += valueText(m_members[i].first);
        out += ':';
        out += valueText(m_members[i].second);
    }
    out += '}';
    return out;
}

QJsonObject OrderedObject::object() const
{
    QJsonObject o;
    for (const auto &[key, value] : m_members)
        o.insert(key, value);
    return o;
}

} // namespace nolu::json
