#include "core/services/ChatLockGate.h"

#include "core/services/ChatLockService.h"

namespace nolu {

ChatLockGate &ChatLockGate::instance()
{
    static ChatLockGate *gate = new ChatLockGate(ChatLockService::instance());
    return *gate;
}

ChatLockGate::ChatLockGate(ChatLockService &lock, QObject *parent) : QObject(parent), m_lock(lock) {}

bool ChatLockGate::mayShow(const QString &conversationId) const
{
    return m_lock.listsKnown() && !m_lock.isLocked(conversationId);
}

bool ChatLockGate::mayReach(const QString &conversationId) const
{
    return m_lock.listsKnown() && (!m_lock.isLocked(conversationId) || m_granted.contains(conversationId));
}

bool ChatLockGate::guarded(const QString &scope) const
{
    if (scope == kLockedListScope)
        return m_lock.hasPasscode() || m_lock.biometricEnabled() || !m_lock.lockedConversationIds().isEmpty();
    return m_lock.isLocked(scope);
}

ChatLockGate::Unlock ChatLockGate::unlockFor(const QString &scope) const
{
    if (!m_lock.listsKnown())
        return Unlock::Shut;
    if (!guarded(scope) || m_granted.contains(scope))
        return Unlock::Open;
    if (m_lock.biometricEnabled())
        return Unlock::Prompt;
    return m_lock.hasPasscode() ? Unlock::Pin : Unlock::SetPinFirst;
}

ChatLockGate::Unlock ChatLockGate::afterPrompt(bool promptAvailable) const
{
    if (m_lock.hasPasscode())
        return Unlock::Pin;
    return promptAvailable ? Unlock::Shut : Unlock::SetPinFirst;
}

QCoro::Task<bool> ChatLockGate::tryPrompt(QString scope, QString reason)
{
    if (!m_lock.biometricEnabled())
        co_return false;
    const bool confirmed = co_await m_lock.authenticate(reason);
    if (confirmed)
        grant(scope);
    co_return confirmed;
}

bool ChatLockGate::submitPin(const QString &scope, const QString &pin)
{
    if (!m_lock.hasPasscode() || !m_lock.verifyPasscode(pin))
        return false;
    grant(scope);
    return true;
}

QCoro::Task<> ChatLockGate::setFirstPin(QString scope, QString pin)
{
    if (m_lock.hasPasscode())
        throw std::logic_error("a PIN is set already");
    if (!ChatLockService::passcodeLengthAllowed(pin))
        throw std::invalid_argument("PIN must be 4 to 8 digits");
    co_await m_lock.setPasscode(pin);
    grant(scope);
}

void ChatLockGate::grant(const QString &scope)
{
    if (m_granted.contains(scope))
        return;
    m_granted.insert(scope);
    Q_EMIT changed();
}

void ChatLockGate::release(const QString &scope)
{
    if (m_granted.remove(scope))
        Q_EMIT changed();
}

void ChatLockGate::releaseAll()
{
    if (m_granted.isEmpty())
        return;
    m_granted.clear();
    Q_EMIT changed();
}

} // namespace nolu
