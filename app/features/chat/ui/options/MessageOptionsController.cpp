#include "features/chat/ui/options/MessageOptionsController.h"

#include "core/services/ChatLockGate.h"

#include "core/async/Async.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaUrl.h"
#include "features/chat/ui/options/MessageActions.h"
#include "features/chat/state/ChatNotifier.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace nolu {

namespace {
void showSnack(const QString &text, int durationMs, bool failure)
{
    SnackBarSpec spec;
    spec.message = text;
    spec.durationMs = durationMs;
    if (failure) {
        spec.background = noluThemeProvider().tError();
        spec.textColor = noluThemeProvider().onError();
    }
    snackBarHostProvider().show(spec);
}

// Waits for the target's send and tells the outcome while the sheet's
// controller (and so the chat screen) still exists.
QCoro::Task<> forwardAndReport(QPointer<MessageOptionsController> self, QCoro::Task<ChatSendResult> send,
                               QString targetName, std::function<void(bool, QString)> done)
{
    const ChatSendResult result = co_await std::move(send);
    if (!self)
        co_return;
    QString text;
    if (result.sent()) {
        text = QStringLiteral("Forwarded to ") + targetName;
    } else {
        // A skipped send went nowhere either.
        const QString reason = result.error.isEmpty() ? QStringLiteral("the message was not sent") : result.error;
        text = QStringLiteral("Failed to forward: ") + reason;
    }
    showSnack(text, 4000, !result.sent());
    done(result.sent(), text);
}
} // namespace

MessageOptionsController::MessageOptionsController(QObject *parent)
    : MessageOptionsController(chatProviderFamily(), conversationsProvider(), parent)
{
}

MessageOptionsController::MessageOptionsController(ChatProviderFamily &family, ConversationsNotifier &conversations,
                                                   QObject *parent)
    : QObject(parent), m_family(&family), m_conversations(&conversations)
{
    m_clipboard = [](const QString &text) {
        if (QClipboard *board = QGuiApplication::clipboard())
            board->setText(text);
    };
    setGate(nullptr);
}

void MessageOptionsController::setGate(ChatLockGate *gate)
{
    m_gate = gate;
    QObject::disconnect(m_gateLink);
    // A chat locked (or the lists loaded) while the sheet is open leaves its rows.
    m_gateLink = connect(gate ? gate : &ChatLockGate::instance(), &ChatLockGate::changed, this, [this] {
        if (m_targetsTaken)
            takeForwardTargets();
    });
}

void MessageOptionsController::setConversationId(const QString &id)
{
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    m_hasMessage = false;
    m_message = {};
    Q_EMIT conversationIdChanged();
    Q_EMIT messageChanged();
}

ChatNotifier *MessageOptionsController::chat() const
{
    if (!m_family || m_conversationId.isEmpty())
        return nullptr;
    return m_family->find(m_conversationId);
}

QStringList MessageOptionsController::entries() const
{
    return m_hasMessage ? MessageActions::entries(m_message, m_own) : QStringList();
}

QStringList MessageOptionsController::chosenEmojis() const
{
    return m_hasMessage ? MessageActions::chosenEmojis(m_message) : QStringList();
}

bool MessageOptionsController::open(const QString &messageId, bool own)
{
    if (ChatNotifier *holder = chat()) {
        for (const MessageModel &m : holder->messages()) {
            if (m.id == messageId) {
                openMessage(m, own);
                return true;
            }
        }
    }
    m_hasMessage = false;
    m_message = {};
    Q_EMIT messageChanged();
    return false;
}

void MessageOptionsController::openMessage(const MessageModel &message, bool own)
{
    m_message = message;
    m_own = own;
    m_hasMessage = true;
    Q_EMIT messageChanged();
}

void MessageOptionsController::toggleReaction(const QString &emoji)
{
    ChatNotifier *holder = chat();
    if (!m_hasMessage || !holder || emoji.isEmpty())
        return;
    if (MessageActions::chosenEmojis(m_message).contains(emoji))
        async::spawn(holder->removeReaction(m_message.id, emoji), "MessageOptions.removeReaction");
    else
        async::spawn(holder->reactToMessage(m_message.id, emoji), "MessageOptions.react");
}

void MessageOptionsController::copy()
{
    if (!m_hasMessage)
        return;
    if (m_clipboard)
        m_clipboard(MessageActions::copyText(m_message));
    showSnack(QStringLiteral("Copied to clipboard"), 1000, false);
}

void MessageOptionsController::takeForwardTargets()
{
    m_targetsTaken = true;
    m_targets.clear();
    // Loading, or a first load that failed: nothing to offer.
    if (m_conversations && m_conversations->state().hasData()) {
        const ChatLockGate &gate = m_gate ? *m_gate : ChatLockGate::instance();
        for (const ConversationModel &c : m_conversations->state().conversations) {
            // A locked chat is not offered: its name and last message stay behind the lock.
            if (!gate.mayShow(c.id))
                continue;
            QVariantMap row;
            row.insert(QStringLiteral("id"), c.id);
            row.insert(QStringLiteral("name"), c.displayName());
            row.insert(QStringLiteral("avatar"), c.displayAvatar().value_or(QString()));
            row.insert(QStringLiteral("lastMessage"), c.lastMessage.value_or(QString()));
            m_targets << row;
        }
    }
    Q_EMIT forwardTargetsChanged();
}

void MessageOptionsController::forwardTo(const QString &targetId)
{
    if (!m_hasMessage || !m_family || targetId.isEmpty())
        return;
    // Nothing is sent into a locked chat from outside it.
    if (!(m_gate ? *m_gate : ChatLockGate::instance()).mayReach(targetId)) {
        Q_EMIT forwardFinished(false, QStringLiteral("Unlock the chat to forward to it"));
        return;
    }
    QString name;
    for (const QVariant &row : std::as_const(m_targets)) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("id")).toString() == targetId)
            name = map.value(QStringLiteral("name")).toString();
    }
    ChatSendOptions options;
    options.type = m_message.type;
    options.mediaId = m_message.mediaId;
    ChatNotifier &target = m_family->of(targetId);
    ++m_forwarding;
    Q_EMIT forwardingChanged();
    QPointer<MessageOptionsController> self(this);
    auto done = [self](bool sent, const QString &text) {
        if (!self)
            return;
        --self->m_forwarding;
        Q_EMIT self->forwardingChanged();
        Q_EMIT self->forwardFinished(sent, text);
    };
    async::spawn(forwardAndReport(self, target.sendMessage(MessageActions::forwardText(m_message), options), name,
                                  std::move(done)),
                 "MessageOptions.forward");
}

void MessageOptionsController::saveMedia()
{
    if (!m_hasMessage || !m_message.mediaId || m_message.mediaId->isEmpty())
        return;
    const std::optional<QString> address = MediaUrl::fromUuid(*m_message.mediaId);
    if (!address)
        return;
    async::spawn(MediaDownloadHelper::saveMedia(this, MessageActions::suggestedSaveName(m_message), *address),
                 "MessageOptions.save");
}

bool MessageOptionsController::saveEdit(const QString &input)
{
    ChatNotifier *holder = chat();
    if (!m_hasMessage || !holder)
        return false;
    const std::optional<QString> text = MessageActions::editedText(m_message, input);
    if (!text)
        return false;
    async::spawn(holder->editMessage(m_message.id, *text), "MessageOptions.edit");
    return true;
}

void MessageOptionsController::deleteMessage()
{
    ChatNotifier *holder = chat();
    if (!holder || !m_hasMessage)
        return;
    // The service never had it: its temporary id means nothing there.
    if (MessageActions::isUnsent(m_message, m_own))
        async::spawn(holder->discardFailed(m_message.id), "MessageOptions.discard");
    else
        async::spawn(holder->deleteMessage(m_message.id), "MessageOptions.delete");
}

} // namespace nolu
