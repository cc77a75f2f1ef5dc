#pragma once

// The one list of a call's final states, for the call API's record and the
// realtime database's status alike.

#include <QString>

namespace nolu {

// Whether a call state means the call is over.
bool isFinalCallState(const QString &state);

} // namespace nolu
