#pragma once

// What an incoming-call screen may show of who calls: nothing of a chat the
// lock hides (the group itself, or the one-to-one chat with the caller), so
// a ringing call does not name a locked chat or show its photo.

#include <QString>

namespace nolu::caller_mask {

inline const QString kIncomingCall = QStringLiteral("Incoming call");
inline const QString kGroupCall = QStringLiteral("Group call");

// False when the call's chat is locked and not unlocked now.
bool identityShown(const QString &conversationId, const QString &callerId);

} // namespace nolu::caller_mask
