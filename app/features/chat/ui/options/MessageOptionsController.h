#pragma once

// The options sheet of one message of the open chat: which entries it shows
// and what each does. The message is taken from the chat state when the sheet
// opens; changes go through the chat's holder (ChatNotifier), which shows them
// at once and sends them. Forwarding reads the target's holder from the same
// family, creating it when that chat was never opened.

#include "features/chat/models/MessageModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace nolu {

class ChatLockGate;

class ChatProviderFamily;
class ConversationsNotifier;

class MessageOptionsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY conversationIdChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
    Q_PROPERTY(QString messageId READ messageId NOTIFY messageChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString messageType READ messageType NOTIFY messageChanged)
    Q_PROPERTY(bool own READ own NOTIFY messageChanged)
    // Entry keys in order: "reactions", "reply", "copy", "forward", "save", "edit", "delete";
    // for a failed message of the user's "retry", "copy", "delete".
    Q_PROPERTY(QStringList entries READ entries NOTIFY messageChanged)
    Q_PROPERTY(QStringList chosenEmojis READ chosenEmojis NOTIFY messageChanged)
    // The conversations offered by the forward sheet: {id, name, avatar, lastMessage}.
    Q_PROPERTY(QVariantList forwardTargets READ forwardTargets NOTIFY forwardTargetsChanged)
    Q_PROPERTY(bool forwarding READ forwarding NOTIFY forwardingChanged)

public:
    explicit MessageOptionsController(QObject *parent = nullptr);
    // Tests give their own chats and conversation list.
    MessageOptionsController(ChatProviderFamily &family, ConversationsNotifier &conversations,
                             QObject *parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);

    bool hasMessage() const { return m_hasMessage; }
    const MessageModel &message() const { return m_message; }
    QString messageId() const { return m_message.id; }
    QString messageText() const { return m_message.text.value_or(QString()); }
    QString messageType() const { return m_message.type; }
    bool own() const { return m_own; }
    QStringList entries() const;
    QStringList chosenEmojis() const;
    QVariantList forwardTargets() const { return m_targets; }
    bool forwarding() const { return m_forwarding > 0; }

    // Takes the chat's message `messageId`; false when the chat does not hold it.
    Q_INVOKABLE bool open(const QString &messageId, bool own);
    // The same for a message given by value (tests, other screens).
    void openMessage(const MessageModel &message, bool own);

    // Gives the reaction, or takes it back when the user already gave it.
    Q_INVOKABLE void toggleReaction(const QString &emoji);
    Q_INVOKABLE void copy();
    // Takes the conversation list as it is now for the forward sheet.
    Q_INVOKABLE void takeForwardTargets();
    // Sends the message to `targetId`; ends with forwardFinished.
    Q_INVOKABLE void forwardTo(const QString &targetId);
    Q_INVOKABLE void saveMedia();
    // Edits the message when the trimmed input is not empty and differs; true
    // when an edit was started.
    Q_INVOKABLE bool saveEdit(const QString &input);
    // Deletes for everyone; a failed message only leaves this device.
    Q_INVOKABLE void deleteMessage();

    // Tests replace the clipboard.
    void setClipboardWriter(std::function<void(const QString &)> writer) { m_clipboard = std::move(writer); }
    // The lock gate the forward sheet asks (the process-wide one by default).
    void setGate(ChatLockGate *gate);

Q_SIGNALS:
    void conversationIdChanged();
    void messageChanged();
    void forwardTargetsChanged();
    void forwardingChanged();
    // `message` is the text the snack bar showed.
    void forwardFinished(bool sent, const QString &message);

private:
    class ChatNotifier *chat() const;

    QPointer<ChatProviderFamily> m_family;
    QPointer<ConversationsNotifier> m_conversations;
    ChatLockGate *m_gate = nullptr;
    QMetaObject::Connection m_gateLink;
    // The forward sheet's rows were taken: a change of the lock takes them again.
    bool m_targetsTaken = false;
    QString m_conversationId;
    MessageModel m_message;
    bool m_hasMessage = false;
    bool m_own = false;
    QVariantList m_targets;
    int m_forwarding = 0;
    std::function<void(const QString &)> m_clipboard;
};

} // namespace nolu
