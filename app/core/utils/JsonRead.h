#pragma once

// Lenient readers shared by every model that reads the service's JSON: a
// field may come under several keys, as text, number or boolean, and a
// missing or null value means "absent" rather than an error.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>

namespace nolu::json {

// A member has a shape the reader cannot use (the caller drops the record).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Keys = std::initializer_list<const char *>;

// Neither null nor undefined.
bool isPresent(const QJsonValue &value);

// The value of the first key present with a non-null value; undefined if none.
QJsonValue first(const QJsonObject &object, Keys keys);

// The text form: texts unchanged, whole numbers as digits ("3"; Qt's JSON
// stores 3.0 as the integer 3), other reals in their shortest form ("2.5"), booleans as
// "true"/"false", lists and maps as compact JSON; none for null/undefined.
std::optional<QString> textOf(const QJsonValue &value);

// textOf(first(object, keys)).
std::optional<QString> optText(const QJsonObject &object, Keys keys);
QString text(const QJsonObject &object, Keys keys, const QString &fallback = QString());

// True for the boolean true, for a value whose text form is "true" in any
// case, and for the number 1; false otherwise (also when absent).
bool looseBool(const QJsonValue &value);
bool looseBool(const QJsonObject &object, Keys keys);

// A JSON number truncated towards zero; none for anything else.
std::optional<qint64> truncatedNumber(const QJsonValue &value);

// truncatedNumber, or a text holding a whole number ("3", " -2 "); none for
// "3.5", "abc" and every other value.
std::optional<qint64> wholeNumber(const QJsonValue &value);

// True when the JSON number was written without fraction or exponent.
bool isIntegerNumber(const QJsonValue &value);

} // namespace nolu::json
