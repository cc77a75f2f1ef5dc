#pragma once

// The four one-digit boxes of the e-mail code: what a box edit or a paste
// does to the boxes and where the focus goes. Kept apart from QML so the
// rules can be checked directly.

#include <QString>
#include <QStringList>

namespace nolu::codeboxes {

inline constexpr int kBoxes = 4;

struct Outcome {
    QStringList boxes;     // always kBoxes entries
    int focus = -1;        // the box to focus; -1 = leave the focus where it is
    bool complete = false; // the four boxes hold four characters: unfocus and verify
};

QString digitsOf(const QString &text);
QString joined(const QStringList &boxes);

// Box `index` now holds `text` (digits already filtered by the box).
Outcome edit(QStringList boxes, int index, const QString &text);
// "Paste Code": nothing changes (focus -1, boxes as given) when the text holds no digit.
Outcome paste(QStringList boxes, const QString &clipboardText);

} // namespace nolu::codeboxes
