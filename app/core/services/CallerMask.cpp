#include "core/services/CallerMask.h"

#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"

namespace nolu::caller_mask {

namespace {
ChatOfCaller &installed()
{
    static ChatOfCaller lookup;
    return lookup;
}
} // namespace

void setChatOfCaller(ChatOfCaller lookup)
{
    installed() = std::move(lookup);
}

bool callerShown(const QString &conversationId, const QString &callerId)
{
    return callerShown(ChatLockGate::instance(), installed(), conversationId, callerId);
}

bool callerShown(const ChatLockGate &gate, const ChatOfCaller &chatOf, const QString &conversationId,
                 const QString &callerId)
{
    const ChatLockService &lock = gate.lock();
    if (!lock.listsKnown())
        return false;
    // Locked and not unlocked here (a call started from the unlocked chat shows it).
    const auto hidden = [&](const QString &id) { return lock.isLocked(id) && !gate.mayReach(id); };
    // The call names its chat: that chat decides.
    if (!conversationId.isEmpty())
        return !hidden(conversationId);
    const bool anyLocked = !lock.lockedConversationIds().isEmpty();
    if (!anyLocked)
        return true;
    const std::optional<QString> chat = callerId.isEmpty() || !chatOf ? std::nullopt : chatOf(callerId);
    // Not known: it may be the locked one.
    if (!chat)
        return false;
    return !hidden(*chat);
}

} // namespace nolu::caller_mask
