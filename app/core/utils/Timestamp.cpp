#include "core/utils/Timestamp.h"

#include <QRegularExpression>

namespace nolu {

std::optional<QDateTime> Timestamp::parse(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2}))"                             // date
        R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)" // time
        R"((?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?$)"));          // zone
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;

    const bool hasTime = m.capturedLength(4) > 0;
    const bool hasOffset = m.capturedLength(9) > 0;
    if (!hasTime && (hasOffset || m.capturedLength(8) > 0))
        return std::nullopt; // a zone belongs to a time of day
    int ms = 0;
    if (m.capturedLength(7) > 0)
        ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time = hasTime ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms)
                               : QTime(0, 0);
    if (!time.isValid())
        return std::nullopt;

    QDateTime utc(date, time, Qt::UTC);
    if (hasOffset) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        // Local time minus its offset is UTC.
        utc = utc.addSecs(-offset);
    }
    return utc;
}

std::optional<qint64> Timestamp::parseMs(const QString &text)
{
    const auto t = parse(text);
    return t ? std::optional<qint64>(t->toMSecsSinceEpoch()) : std::nullopt;
}

} // namespace nolu
