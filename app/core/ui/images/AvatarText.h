#pragma once

#include <QColor>
#include <QString>

namespace nolu {

// Initials and letters that stand in for a missing picture.
class AvatarText {
public:
    // Up to two initials from the first two space-separated words; "?" for a blank name.
    static QString initials(const QString &name);
    static QColor initialsColor(const QString &name);
    // The first character (a whole code point) in upper case, "?" when blank.
    static QString letter(const QString &name);
};

} // namespace nolu
