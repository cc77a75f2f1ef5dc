#pragma once

// A JSON object written with its members in the order they were added
// (QJsonObject sorts its keys), for request bodies whose order is fixed.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace nolu::json {

class OrderedObject {
public:
    OrderedObject &add(const QString &key, const QJsonValue &value);
    bool isEmpty() const { return m_members.isEmpty(); }
    const QList<QPair<QString, QJsonValue>> &members() const { return m_members; }
    // Compact JSON text, members in insertion order.
    QByteArray text() const;
    QJsonObject object() const;

private:
    QList<QPair<QString, QJsonValue>> m_members;
};

// Compact JSON text of any value ("null" for undefined).
QByteArray valueText(const QJsonValue &value);

} // namespace nolu::json
