#pragma once

// Helpers shared by the box and cache tests.

#include "core/database/BoxCodec.h"
#include "core/database/Crc32.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>

namespace boxtest {

// Fixture bytes written as "0f 00 00 00 ...".
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A frame around `body` (key and value bytes) with a correct length and checksum.
inline QByteArray frameAround(const QByteArray &body)
{
    QByteArray f(4, '\0');
    f += body;
    f += QByteArray(4, '\0');
    nolu::db::BoxCodec::writeU32(f.data(), quint32(f.size()));
    nolu::db::BoxCodec::writeU32(f.data() + f.size() - 4, nolu::db::crc32(f.constData(), f.size() - 4));
    return f;
}

// Equality that also demands the same types at every level (12 must come back
// as a whole number, not as 12.0).
inline bool strictEqual(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const auto la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!strictEqual(la[i], lb[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const auto ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (!strictEqual(it.value(), mb.value(it.key())))
                return false;
        return true;
    }
    case QMetaType::Nullptr:
        return true;
    default:
        return a == b;
    }
}

inline QVariant null()
{
    return QVariant::fromValue(nullptr);
}

} // namespace boxtest
