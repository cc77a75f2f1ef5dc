#pragma once

// What a chat screen binds to: the chat of one conversation id from
// chatProviderFamily, its state as properties, its messages as a list model
// and its operations as invokables. Screens come and go; the chat stays.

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
    Q_PROPERTY(bool otherUserTyping READ otherUserTyping NOTIFY stateChanged)
    Q_PROPERTY(bool otherUserOnline READ otherUserOnline NOTIFY stateChanged)
    Q_PROPERTY(int newMessagesWhileScrolled READ newMessagesWhileScrolled NOTIFY stateChanged)

public:
    explicit ChatSession(QObject *parent = nullptr);
    // Tests give their own family.
    explicit ChatSession(ChatProviderFamily &family, QObject *parent = nullptr);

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
    bool otherUserTyping() const;
    bool otherUserOnline() const;
    int newMessagesWhileScrolled() const;

    Q_INVOKABLE void loadMessages();
    Q_INVOKABLE void loadMore();
    // Ends with sendFinished.
    Q_INVOKABLE void sendMessage(const QString &text, const QString &replyToUuid = QString());
    Q_INVOKABLE void clearMessages();
    Q_INVOKABLE void clearNewCounter();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void setUserScrolledUp(bool value);
    Q_INVOKABLE void sendTyping(bool isTyping);
    Q_INVOKABLE void editMessage(const QString &messageId, const QString &text);
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    Q_INVOKABLE void reactToMessage(const QString &messageId, const QString &emoji);
    Q_INVOKABLE void removeReaction(const QString &messageId, const QString &emoji = QString());

Q_SIGNALS:
    void conversationIdChanged();
    void stateChanged();
    void scrollToBottom();
    // The outcome of sendMessage: the service took it, or it failed with `error`.
    void sendFinished(bool sent, const QString &error);

private:
    void attach();
    void detach();
    void sync();

    ChatProviderFamily *m_family = nullptr;
    QString m_conversationId;
    QPointer<ChatNotifier> m_notifier;
    ChatMessageListModel m_model;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace nolu
