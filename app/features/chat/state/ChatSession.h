#pragma once

// The chat screen's one way into a conversation: the chat of one conversation
// id from chatProviderFamily, its state as properties, its messages as a list
// model, and what the screen's own parts ask of it (loading, paging, clearing,
// the counters, typing). Messages are sent by the screen's controllers through
// notifier() (the composer, uploads, options), which hold the outcome of
// each. The session holds its chat open while it exists (ChatNotifier::holdOpen):
// the chat's poll and listener live as long as the screen.

#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/state/ChatNotifier.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class ChatProviderFamily;

class ChatSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY conversationIdChanged)
    Q_PROPERTY(nolu::ChatMessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The failed message the error is about (its banner's Retry sends it
    // again); empty for a load or clear error (Retry loads again).
    Q_PROPERTY(QString errorMessageId READ errorMessageId NOTIFY stateChanged)
    Q_PROPERTY(bool otherUserTyping READ otherUserTyping NOTIFY stateChanged)
    Q_PROPERTY(bool otherUserOnline READ otherUserOnline NOTIFY stateChanged)
    Q_PROPERTY(int newMessagesWhileScrolled READ newMessagesWhileScrolled NOTIFY stateChanged)

public:
    explicit ChatSession(QObject *parent = nullptr);
    // Tests give their own family.
    explicit ChatSession(ChatProviderFamily &family, QObject *parent = nullptr);
    // The chat is let go with its screen.
    ~ChatSession() override;

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    ChatMessageListModel *messages() { return &m_model; }
    ChatNotifier *notifier() const { return m_notifier; }

    bool active() const { return m_notifier != nullptr; }
    bool loading() const;
    bool loadingMore() const;
    bool sending() const;
    bool hasMore() const;
    QString error() const;
    QString errorMessageId() const;
    bool otherUserTyping() const;
    bool otherUserOnline() const;
    int newMessagesWhileScrolled() const;

    Q_INVOKABLE void loadMessages();
    Q_INVOKABLE void loadMore();
    // The "Load earlier" row's press.
    Q_INVOKABLE void loadEarlier();
    // The Retry of the gap above the message `messageId`.
    Q_INVOKABLE void fillGap(const QString &messageId);
    Q_INVOKABLE void clearMessages();
    Q_INVOKABLE void clearNewCounter();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void setUserScrolledUp(bool value);
    Q_INVOKABLE void sendTyping(bool isTyping);
    // The composer's unsent text of this conversation, kept for the session
    // across screens (ComposerDrafts); nothing without a conversation.
    QString draft() const;
    void setDraft(const QString &text);
    // Whether the screen is being read (on screen, the window active): only
    // then does the chat mark messages read.
    void setReading(bool on);
    bool reading() const { return m_reading; }

    // Texts of at least this many characters in all that leave the screen
    // (deleted, cleared, or with the screen) ask for freed memory back.
    static constexpr qsizetype kLargeTexts = qsizetype(1) << 20;

Q_SIGNALS:
    void conversationIdChanged();
    void stateChanged();
    void scrollToBottom();

private:
    void attach();
    void detach();
    void sync();
    void syncRows();

    ChatProviderFamily *m_family = nullptr;
    QString m_conversationId;
    QPointer<ChatNotifier> m_notifier;
    ChatMessageListModel m_model;
    // The notifier's revision of its messages the model shows.
    quint64 m_revision = 0;
    bool m_synced = false;
    bool m_syncing = false;
    bool m_syncAgain = false;
    QList<QMetaObject::Connection> m_connections;
    bool m_reading = false;
};

} // namespace nolu
