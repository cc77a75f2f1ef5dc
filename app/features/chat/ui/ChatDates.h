#pragma once

// The date chips of the message list: "Today", "Yesterday" or d/m/yyyy of
// the local day of a creation time.

#include <QDateTime>
#include <QString>

#include <optional>

namespace nolu {

class ChatDates {
public:
    // Blanks read as "T"; the app's one parser (a time without a zone is UTC),
    // then local time. Empty for no text or text that does not read.
    static std::optional<QDateTime> parseDate(const QString &text);
    static bool isSameDay(const QDateTime &a, const QDateTime &b);
    static QString formatDate(const QString &text, const QDateTime &now = QDateTime::currentDateTime());
    // Whether row `i` starts a new day: the first row always does; otherwise
    // both times must read and fall on different local days.
    static bool startsDay(const QString &previous, const QString &current, bool first);
};

} // namespace nolu
