#pragma once

// Small helpers the call service's flows share (one translation unit each).

#include "features/calls/data/CallTypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <cmath>
#include <initializer_list>
#include "core/utils/ErrorText.h"

#include <optional>
#include <stdexcept>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcCalls)

namespace nolu::calls_detail {
inline void log(const QString &text)
{
    qCInfo(lcCalls).noquote() << QStringLiteral("[CallService] ") + text;
}

using nolu::errorText;

inline QString newCallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A candidate of a database record or an API entry; the line is empty when absent.
inline IceCandidate candidateFrom(const QJsonObject &o, bool apiNames)
{
    IceCandidate c;
    c.candidate = o.value(QStringLiteral("candidate")).toString();
    QJsonValue mid = o.value(QStringLiteral("sdpMid"));
    if (apiNames && !mid.isString())
        mid = o.value(QStringLiteral("sdp_mid"));
    c.sdpMid = mid.isString() ? mid.toString() : QString();
    QJsonValue index = o.value(QStringLiteral("sdpMLineIndex"));
    if (apiNames && !index.isDouble())
        index = o.value(QStringLiteral("sdp_m_line_index"));
    if (apiNames)
        c.sdpMLineIndex = index.isDouble() ? static_cast<int>(index.toDouble()) : 0;
    else
        c.sdpMLineIndex = index.isDouble() && index.toDouble() == std::floor(index.toDouble()) ? index.toInt() : 0;
    return c;
}

// The first of `keys` present and not null; a value that is not text throws.
inline std::optional<QString> idFrom(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            throw std::runtime_error(std::string("call id under \"") + key + "\" is not text");
        return v.toString();
    }
    return std::nullopt;
}

} // namespace nolu::calls_detail
