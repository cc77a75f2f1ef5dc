#include "core/utils/PhoneNormalizer.h"

namespace nolu {

std::optional<QString> PhoneNormalizer::normalize(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    const QLatin1String code(kDefaultCountryCode);
    if (digits.startsWith(code) && digits.size() == kNationalDigits + code.size())
        digits.remove(0, code.size());
    else if (digits.startsWith(QLatin1Char('0')) && digits.size() == kNationalDigits + 1)
        digits.remove(0, 1);
    if (digits.size() > kNationalDigits)
        digits = digits.right(kNationalDigits);
    if (digits.size() != kNationalDigits)
        return std::nullopt;
    return digits;
}

QString PhoneNormalizer::toE164(const QString &text)
{
    if (const auto digits = normalize(text))
        return QLatin1Char('+') + QLatin1String(kDefaultCountryCode) + *digits;
    return text;
}

} // namespace nolu
