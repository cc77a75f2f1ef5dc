#include "features/chat/state/ChatSession.h"

#include "core/async/Async.h"
#include "core/utils/FreedMemory.h"
#include "features/chat/state/ChatNotifier.h"
#include "features/chat/state/ChatProviderFamily.h"

namespace nolu {

ChatSession::ChatSession(QObject *parent) : ChatSession(chatProviderFamily(), parent) {}

ChatSession::ChatSession(ChatProviderFamily &family, QObject *parent) : QObject(parent), m_family(&family)
{
    // After sign-out the chat is gone; the screen shows nothing of it.
    connect(m_family, &ChatProviderFamily::holdersDropped, this, [this] {
        detach();
        sync();
    });
}

ChatSession::~ChatSession()
{
    detach();
    // The rows' texts the screen's delegates held in the QML engine go too.
    if (m_model.textSize() >= kLargeTexts)
        freedMemory().releaseSoon();
}

void ChatSession::setReading(bool on)
{
    if (on == m_reading)
        return;
    m_reading = on;
    if (!m_notifier)
        return;
    if (on)
        m_notifier->startReading();
    else
        m_notifier->stopReading();
}

QString ChatSession::draft() const
{
    return m_family ? m_family->drafts().text(m_conversationId) : QString();
}

void ChatSession::setDraft(const QString &text)
{
    // A screen whose chat was let go at a sign-out keeps nothing for the next account.
    if (m_family && m_notifier)
        m_family->drafts().setText(m_conversationId, text);
}

void ChatSession::setConversationId(const QString &id)
{
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    detach();
    attach();
    sync();
    Q_EMIT conversationIdChanged();
}

void ChatSession::attach()
{
    if (m_conversationId.isEmpty() || !m_family)
        return;
    m_notifier = &m_family->of(m_conversationId);
    m_synced = false;
    m_notifier->holdOpen();
    if (m_reading)
        m_notifier->startReading();
    m_model.setCurrentUserId(m_notifier->currentUserId());
    m_connections << connect(m_notifier, &ChatNotifier::stateChanged, this, &ChatSession::sync);
    m_connections << connect(m_notifier, &ChatNotifier::scrollToBottom, this, &ChatSession::scrollToBottom);
}

void ChatSession::detach()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_notifier) {
        if (m_reading)
            m_notifier->stopReading();
        m_notifier->letGo();
    }
    m_notifier = nullptr;
}

void ChatSession::sync()
{
    // A model signal can make the chat change again (a view reading a row
    // marks it read): that change waits for the rows being applied, or it
    // would apply the same changes twice.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    const qsizetype textBefore = m_model.textSize();
    do {
        m_syncAgain = false;
        syncRows();
    } while (m_syncAgain);
    m_syncing = false;
    if (textBefore - m_model.textSize() >= kLargeTexts)
        freedMemory().releaseSoon();
    Q_EMIT stateChanged();
}

void ChatSession::syncRows()
{
    if (!m_notifier) {
        m_model.setMessages({});
        m_synced = false;
    } else if (const quint64 revision = m_notifier->messagesRevision(); !m_synced || revision != m_revision) {
        // The rows that changed since the last sync, or the whole list when
        // that is not known (a chat shown anew).
        const auto changes = m_synced ? m_notifier->changesSince(m_revision) : std::nullopt;
        // Taken first: whatever the rows' signals cause is a later revision.
        m_revision = revision;
        m_synced = true;
        const bool applied = changes && m_model.applyChanges(*changes);
        // A row's signal may have let the chat go (a sign-out): the next pass
        // empties the rows; the chat let go is not read again.
        if (!m_notifier)
            m_syncAgain = true;
        else if (!applied)
            m_model.setChatRows(m_notifier->messages());
    }
    m_model.setGaps(m_notifier ? m_notifier->state().gaps : QStringList{});
}

bool ChatSession::loading() const { return m_notifier && m_notifier->state().isLoading; }
bool ChatSession::loadingMore() const { return m_notifier && m_notifier->state().isLoadingMore; }
bool ChatSession::sending() const { return m_notifier && m_notifier->state().isSending; }
bool ChatSession::hasMore() const { return m_notifier && m_notifier->state().hasMore; }
QString ChatSession::error() const { return m_notifier ? m_notifier->state().error.value_or(QString()) : QString(); }
QString ChatSession::errorMessageId() const
{
    return m_notifier ? m_notifier->sendErrorMessageId() : QString();
}
bool ChatSession::otherUserTyping() const { return m_notifier && m_notifier->state().otherUserTyping; }
bool ChatSession::otherUserOnline() const { return m_notifier && m_notifier->state().otherUserOnline; }
int ChatSession::newMessagesWhileScrolled() const { return m_notifier ? m_notifier->state().newMessagesWhileScrolled : 0; }

void ChatSession::loadMessages()
{
    if (m_notifier)
        async::spawn(m_notifier->loadMessages(), "ChatSession");
}

void ChatSession::fillGap(const QString &messageId)
{
    if (m_notifier)
        async::spawn(m_notifier->fillGap(messageId), "ChatSession");
}

void ChatSession::loadMore()
{
    if (m_notifier)
        async::spawn(m_notifier->loadMore(), "ChatSession");
}

void ChatSession::loadEarlier()
{
    if (m_notifier)
        async::spawn(m_notifier->loadEarlier(), "ChatSession");
}

void ChatSession::clearMessages()
{
    if (m_notifier)
        async::spawn(m_notifier->clearMessages(), "ChatSession");
}

void ChatSession::clearNewCounter()
{
    if (m_notifier)
        m_notifier->clearNewCounter();
}

void ChatSession::clearError()
{
    if (m_notifier)
        m_notifier->clearError();
}

void ChatSession::setUserScrolledUp(bool value)
{
    if (m_notifier)
        m_notifier->setUserScrolledUp(value);
}

void ChatSession::sendTyping(bool isTyping)
{
    if (m_notifier)
        async::spawn(m_notifier->sendTyping(isTyping), "ChatSession");
}

} // namespace nolu
