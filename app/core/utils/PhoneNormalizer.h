#pragma once

#include <QString>
#include <optional>

namespace nolu {

// Phone numbers as ten national digits of the default country.
class PhoneNormalizer {
public:
    static constexpr const char *kDefaultCountryCode = "91";
    static constexpr int kNationalDigits = 10;

    static std::optional<QString> normalize(const QString &text);
    // "+91" and the national digits, or the text unchanged when it has none.
    static QString toE164(const QString &text);
};

} // namespace nolu
