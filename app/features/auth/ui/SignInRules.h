#pragma once

// Small rules the sign-in screens share.

#include <QString>

#include <exception>

namespace nolu::signin {

inline const QString kDefaultAbout = QStringLiteral("Hey there! I am using NOLU.");

// The service reads every phone number as an Indian national number (its
// last ten digits), so a code for a number of another country would reach
// whoever holds those digits in India: such numbers are refused here.
inline const QString kServiceDialCode = QStringLiteral("91");
inline const QString kForeignNumberRefused =
    QStringLiteral("Sign-in codes can only be sent to Indian numbers (+91) for now.");

// Every character that is not a digit removed.
inline QString digitsOnly(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit())
            out += c;
    return out;
}

// What a code field keeps of typed or pasted text: its digits, at most `length`.
inline QString codeDigits(const QString &text, int length = 6)
{
    return digitsOnly(text).left(length);
}

// The last ten digits when there are ten or more, else the digits as they are.
inline QString lastTenDigits(const QString &text)
{
    const QString digits = digitsOnly(text);
    return digits.size() >= 10 ? digits.right(10) : digits;
}

// "NOLU User" or a generated "nolu_..." name counts as no name.
inline bool isPlaceholderName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed == u"NOLU User" || trimmed.startsWith(u"nolu_");
}

// A failure's text form with its first "Exception: " removed.
inline QString failureText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    const int at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

} // namespace nolu::signin
