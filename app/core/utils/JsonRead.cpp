/*
 * Turns loosely typed JSON values into text, booleans and integers without throwing. The overloads
 * that take an object and keys go through first(), which skips null members, and then hand the
 * value found to the single-value readers. An undefined value stands for "absent" and ends as
 * nullopt, the fallback or false.
 */
#include "core/utils/JsonRead.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <cmath>
#include <limits>

namespace nolu::json {

bool isPresent(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

QJsonValue first(const QJsonObject &object, Keys keys)
{
    // Order in `keys` is priority: with {"a", "b"} and {"a": null, "b": 5} the result is 5,
    // because a null does not stop the search.
    for (const char *key : keys) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (isPresent(v))
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool isIntegerNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    // QJsonValue keeps integers apart from reals; the variant shows which.
    const int type = value.toVariant().typeId();
    // Both textOf and truncatedNumber rely on this to read integers through toInteger(); going
    // through a double would lose digits above 2^53.
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong;
}

namespace {
QString realText(double d)
{
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Keeps a real recognisable as one when its shortest form has neither point nor exponent.
    // "1e+20" stays as it is, and so do infinity and NaN.
    if (std::isfinite(d) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}
} // namespace

std::optional<QString> textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        if (isIntegerNumber(value))
            return QString::number(value.toInteger());
        return realText(value.toDouble());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

std::optional<QString> optText(const QJsonObject &object, Keys keys)
{
    return textOf(first(object, keys));
}

QString text(const QJsonObject &object, Keys keys, const QString &fallback)
{
    return optText(object, keys).value_or(fallback);
}

bool looseBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // Numbers are settled here, so 2 is false. The text "1" is false as well, since texts are only
    // compared with "true".
    if (value.isDouble())
        return value.toDouble() == 1.0;
    const auto t = textOf(value);
    return t && t->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool looseBool(const QJsonObject &object, Keys keys)
{
    return looseBool(first(object, keys));
}

std::optional<qint64> truncatedNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    if (isIntegerNumber(value))
        return value.toInteger();
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d))
        return std::nullopt;
    // Clamp rather than overflow on absurd values.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    // The bounds lie just inside the qint64 range of about ±9.22e18, because casting a double
    // outside that range is undefined. -1e30 gives the minimum.
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return truncatedNumber(value);
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    // toLongLong also fails on text beyond the qint64 range, so such text gives none, whereas an
    // oversized JSON number is clamped.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace nolu::json
