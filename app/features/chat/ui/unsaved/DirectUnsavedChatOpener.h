#pragma once

#include <QObject>

namespace nolu {

// Shows a fresh DirectUnsavedChatDialog over the window of `context`; the
// dialog deletes itself once it has closed. Returns it, or null when
// `context` has no window.
QObject *showDirectUnsavedChatDialog(QObject *context);

} // namespace nolu
