#pragma once

// Texts from other people are cut where they are read, so a name or a title
// of megabytes costs no more to keep, compare and lay out than a short one.

#include <QString>

#include <optional>

namespace nolu::textcut {

// Names and titles: group, contact, sender, quoted sender and who-reacted
// names, phone numbers shown as names, call-record names, link-preview titles.
inline constexpr qsizetype kNameChars = 256;
// What a bubble lays out at most: captions and status texts.
inline constexpr qsizetype kShownChars = 4000;
// A link preview's description, a few lines under its title.
inline constexpr qsizetype kDescriptionChars = 1000;
// A message's type as the service names it ("image", "voice"), shown in a quote.
inline constexpr qsizetype kTypeChars = 32;

// At most `max` UTF-16 units, never ending inside a surrogate pair.
QString cut(QString text, qsizetype max);
std::optional<QString> cut(std::optional<QString> text, qsizetype max);

} // namespace nolu::textcut
