#include "core/ui/images/AvatarText.h"

#include <array>

namespace nolu {

namespace {
// The first code point of `text` (a surrogate pair stays whole), upper-cased.
QString firstUpper(const QString &text)
{
    if (text.isEmpty())
        return {};
    const int n = (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate()) ? 2 : 1;
    return text.left(n).toUpper();
}
} // namespace

QString AvatarText::initials(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    const QStringList parts = trimmed.split(QLatin1Char(' '));
    QString out;
    for (int i = 0; i < parts.size() && i < 2; ++i)
        out += firstUpper(parts.at(i));
    return out;
}

QColor AvatarText::initialsColor(const QString &name)
{
    static const std::array<QColor, 8> kColors = {QColor(0xFF, 0x99, 0x33), QColor(0xE0, 0x7A, 0x1A),
                                                  QColor(0x13, 0x88, 0x08), QColor(0x00, 0x89, 0x7B),
                                                  QColor(0x15, 0x65, 0xC0), QColor(0x6A, 0x1B, 0x9A),
                                                  QColor(0xAD, 0x14, 0x57), QColor(0x00, 0x69, 0x5C)};
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return kColors[0];
    return kColors[trimmed.at(0).unicode() % 8];
}

QString AvatarText::letter(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : firstUpper(trimmed);
}

} // namespace nolu
