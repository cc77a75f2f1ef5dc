#include "features/conversations/ui/CallerMask.h"

#include "core/api/ApiClient.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "features/conversations/state/ConversationsNotifier.h"

namespace nolu::caller_mask {

bool identityShown(const QString &conversationId, const QString &callerId)
{
    const ChatLockGate &gate = ChatLockGate::instance();
    const ChatLockService &lock = gate.lock();
    // Locked and not unlocked here (a call started from the unlocked chat shows it).
    const auto hidden = [&](const QString &id) { return lock.isLocked(id) && !gate.mayReach(id); };
    if (!conversationId.isEmpty() && hidden(conversationId))
        return false;
    if (callerId.isEmpty() || lock.lockedConversationIds().isEmpty())
        return true;
    // A one-to-one call names no chat: the caller's chat in the list decides.
    for (const ConversationModel &c : conversationsProvider().state().conversations) {
        if (!c.isGroup() && c.otherUser && c.otherUser->id == callerId && hidden(c.id))
            return false;
    }
    return true;
}

} // namespace nolu::caller_mask
