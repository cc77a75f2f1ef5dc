#pragma once

// Hands a file to the desktop's opener, "xdg-open", with the path as one
// argument and no shell, and says how that went: the opener's exit code is
// its answer (a desktop with no handler for the file exits non-zero). An
// opener still running after `waitMs` has handed the file to a program in
// its foreground: that counts as opened, and it is left to finish.

#include <QCoroTask>
#include <QString>

namespace nolu::xdg {

enum class Outcome {
    Opened,
    NoOpener,   // no xdg-open on this system, or it did not start
    NotHandled, // it ran and said no application took the file
};

QCoro::Task<Outcome> open(QString path, int waitMs = 10000);

} // namespace nolu::xdg
