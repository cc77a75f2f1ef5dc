#pragma once

// The one parser for the service's ISO 8601 times. A time without a zone
// designator is UTC: the service writes UTC, and reading such a time as local
// time would shift every message by the machine's offset.

#include <QDateTime>
#include <QString>

#include <optional>

namespace nolu {

class Timestamp {
public:
    // "2024-05-01", "2024-05-01T10:20", "2024-05-01 10:20:30.123456",
    // "...Z", "...+02:00", "...-0530", "...+02". The result is in UTC with
    // millisecond precision (further digits are cut); none for anything else.
    static std::optional<QDateTime> parse(const QString &text);

    // parse() as milliseconds since the epoch.
    static std::optional<qint64> parseMs(const QString &text);
};

} // namespace nolu
