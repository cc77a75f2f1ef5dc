#include "features/chat/ui/ComposerController.h"

#include "core/async/Async.h"
#include "features/chat/state/ChatMessageRules.h"
#include "features/chat/state/ChatNotifier.h"

#include <QTextBoundaryFinder>

namespace nolu {

ComposerController::ComposerController(QObject *parent) : QObject(parent)
{
    m_typingTimer.setSingleShot(true);
    m_typingTimer.setInterval(std::chrono::milliseconds(3000));
    connect(&m_typingTimer, &QTimer::timeout, this, [this] {
        m_isTyping = false;
        reportTyping(false);
    });
}

void ComposerController::setSession(ChatSession *session)
{
    if (session == m_session)
        return;
    disconnect(m_sessionConversation);
    m_session = session;
    if (m_session)
        m_sessionConversation = connect(m_session, &ChatSession::conversationIdChanged, this,
                                        &ComposerController::restoreDraft);
    Q_EMIT sessionChanged();
    restoreDraft();
}

void ComposerController::restoreDraft()
{
    if (!m_session || m_session->conversationId().isEmpty())
        return;
    // Text typed before the chat was attached stays, and becomes its draft.
    if (!m_text.isEmpty()) {
        m_session->setDraft(m_text);
        return;
    }
    const QString draft = m_session->draft();
    if (draft.isEmpty())
        return;
    m_text = draft;
    Q_EMIT textChanged();
    Q_EMIT draftRestored(draft);
}

void ComposerController::reportTyping(bool typing)
{
    Q_EMIT typingReported(typing);
    if (m_session)
        m_session->sendTyping(typing);
}

void ComposerController::textEdited(const QString &text, bool userEdit)
{
    const bool changed = text != m_text;
    m_text = text;
    if (m_session)
        m_session->setDraft(text);
    if (changed)
        Q_EMIT textChanged();
    if (!userEdit)
        return;
    if (!m_isTyping && !text.isEmpty()) {
        m_isTyping = true;
        reportTyping(true);
    }
    m_typingTimer.start();
    if (text.isEmpty()) {
        m_isTyping = false;
        reportTyping(false);
    }
}

void ComposerController::setReplyMessage(const std::optional<MessageModel> &message)
{
    m_replyingTo = message;
    Q_EMIT replyChanged();
}

void ComposerController::setReplyTo(const QString &messageId)
{
    if (!m_session || !m_session->notifier())
        return;
    for (const auto &m : m_session->notifier()->messages()) {
        if (m.id == messageId) {
            // Not on the service (yet): a quote of it would name an id only this client knows.
            if (chatrules::isUnsent(m))
                return;
            setReplyMessage(m);
            Q_EMIT focusRequested(true);
            return;
        }
    }
}

void ComposerController::clearReply()
{
    if (m_replyingTo)
        setReplyMessage(std::nullopt);
}

QString ComposerController::replySender() const
{
    if (m_replyingTo && m_replyingTo->sender && m_replyingTo->sender->displayName
        && !m_replyingTo->sender->displayName->isEmpty())
        return *m_replyingTo->sender->displayName;
    return QStringLiteral("Message");
}

QString ComposerController::replyText() const
{
    return m_replyingTo ? ReplyInfo::cutQuote(m_replyingTo->text.value_or(QString())) : QString();
}

void ComposerController::setShowEmoji(bool show)
{
    if (show == m_showEmoji)
        return;
    m_showEmoji = show;
    Q_EMIT showEmojiChanged();
}

void ComposerController::toggleEmoji()
{
    // A desktop has no on-screen keyboard to hide: the field keeps the
    // focus while the panel shows, so typed letters still land in it, and
    // gets it back when the panel closes.
    Q_EMIT focusRequested(true);
    setShowEmoji(!m_showEmoji);
}

bool ComposerController::send()
{
    const QString trimmed = m_text.trimmed();
    ChatNotifier *notifier = m_session ? m_session->notifier() : nullptr;
    // Before the chat is open the text stays in the field.
    if (trimmed.isEmpty() || !notifier)
        return false;
    ChatSendOptions options;
    if (m_replyingTo) {
        // The chat holds its messages in plain text: the quote is the text as shown.
        const MessageModel &r = *m_replyingTo;
        ReplyInfo info;
        info.id = r.id;
        if (r.text)
            info.text = ReplyInfo::cutQuote(*r.text);
        info.type = r.type;
        if (r.sender)
            info.senderName = r.sender->displayName;
        options.replyToUuid = r.id;
        options.replyInfo = info;
    }
    // One change: field, reply, typing and panel.
    m_text.clear();
    m_session->setDraft(QString());
    m_replyingTo.reset();
    m_isTyping = false;
    m_showEmoji = false;
    Q_EMIT clearRequested();
    Q_EMIT textChanged();
    Q_EMIT replyChanged();
    Q_EMIT showEmojiChanged();

    async::spawn([](QPointer<ComposerController> self, QCoro::Task<ChatSendResult> task) -> QCoro::Task<> {
        const ChatSendResult result = co_await task;
        if (self)
            Q_EMIT self->sendFinished(result.sent(), result.error);
    }(QPointer<ComposerController>(this), notifier->sendMessage(trimmed, options)),
                 "Composer.send");
    return true;
}

void ComposerController::retry(const QString &messageId)
{
    ChatNotifier *notifier = m_session ? m_session->notifier() : nullptr;
    if (!notifier)
        return;
    async::spawn([](QPointer<ComposerController> self, QCoro::Task<ChatSendResult> task) -> QCoro::Task<> {
        const ChatSendResult result = co_await task;
        if (self && result.status != ChatSendResult::Status::Skipped)
            Q_EMIT self->sendFinished(result.sent(), result.error);
    }(QPointer<ComposerController>(this), notifier->retryFailed(messageId)),
                 "Composer.retry");
}

QString ComposerController::withoutLastGrapheme(const QString &text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return start <= 0 ? QString() : text.left(start);
}

} // namespace nolu
