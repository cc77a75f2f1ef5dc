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

// How long the service takes to register a one-to-one call it has just
// accepted, and the state it shows meanwhile ("initiating", or empty for no
// "state" at all, as the interface allows); "ringing" after it. 150 ms and
// "initiating" unless set.
void setCallRegistration(FakeService &service, int afterMs, const QString &stateMeanwhile = QStringLiteral("initiating"));

// Sets a call's state the way the service does; the realtime database's
// record is left as it is (only clients write there). False for an unknown call.
bool setCallState(FakeService &service, const QString &callId, const QString &state);

// A message the service itself writes into a conversation (a call record), as
// if `senderId` had sent it; its id, or empty when the sender is no member.
// `status` "read" for a record of a call both sides took part in.
QString appendMessage(FakeService &service, const QString &conversationId, const QString &senderId,
                      const QString &type, const QString &content, const QString &status = QStringLiteral("sent"));

// The text of the call record the service writes when a one-to-one call ends
// in `state` ("missed", "declined", "busy", "ended"), e.g. "📹 Video call • 2m 15s".
QString callRecordText(const QString &type, const QString &state, qint64 durationSeconds);

// The record a group call leaves in its group when the last member left,
// e.g. "📞 Group voice call • 1m 15s".
QString groupCallRecordText(const QString &type, qint64 durationSeconds);

} // namespace nolu::test::fake
