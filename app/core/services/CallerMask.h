#pragma once

// What a call may show of who calls or of the group it rings in: nothing of a
// chat the lock hides. Every place a call names a person asks here: the
// incoming, one-to-one and group-call screens, the call notifications. It
// fails closed: while the lock lists are unknown, or while some chat is
// locked and the call's chat is not known (the chat list has not got it),
// the call shows no name and no photo.

#include <QString>

#include <functional>
#include <optional>

namespace nolu {

class ChatLockGate;

namespace caller_mask {

inline const QString kIncomingCall = QStringLiteral("Incoming call");
inline const QString kGroupCall = QStringLiteral("Group call");
inline const QString kCallInProgress = QStringLiteral("Call in progress");
// A member of a group call whose group is hidden.
inline const QString kParticipant = QStringLiteral("Participant");

// The one-to-one chat with `callerId` as the chat list holds it now; none
// while the list does not hold one.
using ChatOfCaller = std::function<std::optional<QString>(const QString &callerId)>;
// The shell installs the chat list's answer; without one no chat is known.
void setChatOfCaller(ChatOfCaller lookup);

// `conversationId` is the call's chat when the call names it (a group call,
// a call started from a chat) and then decides alone; else the caller's
// one-to-one chat decides.
// A chat unlocked through the gate now shows.
bool callerShown(const QString &conversationId, const QString &callerId);
bool callerShown(const ChatLockGate &gate, const ChatOfCaller &chatOf, const QString &conversationId,
                 const QString &callerId);

} // namespace caller_mask
} // namespace nolu
