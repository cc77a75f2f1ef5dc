/*
 * Turns message creation times into day labels for the chat list. Both formatDate() and
 * startsDay() read text through parseDate(), so days are compared in local time, and text that
 * does not read gives no label and no new day.
 */
#include "features/chat/ui/ChatDates.h"

#include "core/utils/Timestamp.h"

namespace nolu {

std::optional<QDateTime> ChatDates::parseDate(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString iso = text;
    // "2024-05-01 10:00:00" becomes "2024-05-01T10:00:00" before parsing.
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    const auto parsed = Timestamp::parse(iso);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    return parsed->toLocalTime();
}

bool ChatDates::isSameDay(const QDateTime &a, const QDateTime &b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

QString ChatDates::formatDate(const QString &text, const QDateTime &now)
{
    const auto date = parseDate(text);
    if (!date)
        return {};
    // The date is already local here, so a late UTC evening may count as the next day.
    const QDate day = date->date();
    const QDateTime localNow = now.toLocalTime();
    if (day == localNow.date())
        return QStringLiteral("Today");
    if (day == localNow.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday");
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

bool ChatDates::startsDay(const QString &previous, const QString &current, bool first)
{
    if (first)
        return true;
    const auto a = parseDate(previous);
    const auto b = parseDate(current);
    return a && b && !isSameDay(*a, *b);
}

} // namespace nolu
