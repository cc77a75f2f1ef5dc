/*
 * Works out the new contents of the code boxes and the next focus after an edit or a paste, as
 * plain functions without stored state. Both paths first bring the list to its fixed length, then
 * keep only digits, and finally report completion, which overrides the focus with -1.
 */
#include "features/settings/ui/account/CodeBoxes.h"

#include <algorithm>

namespace nolu::codeboxes {

namespace {
QStringList normalised(QStringList boxes)
{
    while (boxes.size() < kBoxes)
        boxes.append(QString());
    return boxes.mid(0, kBoxes);
}
} // namespace

QString digitsOf(const QString &text)
{
    QString digits;
    // Compares with ASCII digits, because QChar::isDigit would also accept digits of other
    // scripts.
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

QString joined(const QStringList &boxes)
{
    return boxes.join(QString());
}

Outcome edit(QStringList boxes, int index, const QString &text)
{
    Outcome out;
    out.boxes = normalised(std::move(boxes));
    // An index out of range returns the boxes with no focus change and complete still false.
    if (index < 0 || index >= kBoxes)
        return out;
    const QString digits = digitsOf(text);
    // One digit moves the focus forward, an emptied box moves it back.
    if (digits.size() <= 1) {
        out.boxes[index] = digits;
        if (digits.size() == 1 && index < kBoxes - 1)
            out.focus = index + 1;
        else if (digits.isEmpty() && index > 0)
            out.focus = index - 1;
    } else {
        // Several digits spill to the right: "789" in box 2 fills boxes 2 and 3, drops the 9, and
        // the focus is min(5, 3) = 3.
        for (int k = 0; k < digits.size() && index + k < kBoxes; ++k)
            out.boxes[index + k] = digits.at(k);
        out.focus = std::min<int>(index + int(digits.size()), kBoxes - 1);
    }
    out.complete = joined(out.boxes).size() == kBoxes;
    if (out.complete)
        out.focus = -1;
    return out;
}

Outcome paste(QStringList boxes, const QString &clipboardText)
{
    Outcome out;
    out.boxes = normalised(std::move(boxes));
    const QString digits = digitsOf(clipboardText);
    if (digits.isEmpty())
        return out;
    // A paste replaces every box, so "12" gives "1", "2" and two empty boxes, with the focus on 2.
    for (int k = 0; k < kBoxes; ++k)
        out.boxes[k] = k < digits.size() ? QString(digits.at(k)) : QString();
    out.focus = std::min<int>(int(digits.size()), kBoxes - 1);
    out.complete = joined(out.boxes).size() == kBoxes;
    if (out.complete)
        out.focus = -1;
    return out;
}

} // namespace nolu::codeboxes
