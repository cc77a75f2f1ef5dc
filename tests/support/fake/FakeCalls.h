#pragma once

// Scripting the fake's call API from tests and the dev service.

#include <QString>

namespace nolu::test {
class FakeService;
}

namespace nolu::test::fake {

// The next call placed to `calleeId` becomes `state` ("busy", "missed",
// "ended", "declined", "connected") `afterMs` after it was placed.
void scriptNextCall(FakeService &service, const QString &calleeId, const QString &state, int afterMs = 0);

// Sets a call's state the way the service does; "busy", "ended" and
// "declined" also reach the call's realtime-database record when it exists.
// False for an unknown call.
bool setCallState(FakeService &service, const QString &callId, const QString &state);

} // namespace nolu::test::fake
