#pragma once

// The composer's behaviour: typing reports (true once while the user types,
// false 3 s after the last edit, and at once when the field empties), the
// reply target, the emoji panel switch and the send of the trimmed text.
// The field itself is QML; it tells user edits apart from text the app puts
// in (emoji, clearing), which report no typing. What is typed and not sent
// stays with the conversation (ChatSession::draft) and comes back when its
// screen opens again.

#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatSession.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace nolu {


class ComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nolu::ChatSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY textChanged)
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY replyChanged)
    Q_PROPERTY(QString replySender READ replySender NOTIFY replyChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)
    Q_PROPERTY(bool showEmoji READ showEmoji WRITE setShowEmoji NOTIFY showEmojiChanged)
    Q_PROPERTY(bool isTyping READ isTyping NOTIFY typingReported)

public:
    explicit ComposerController(QObject *parent = nullptr);

    ChatSession *session() const { return m_session; }
    void setSession(ChatSession *session);
    QString text() const { return m_text; }
    bool canSend() const { return !m_text.trimmed().isEmpty(); }
    bool hasReply() const { return m_replyingTo.has_value(); }
    QString replySender() const;
    QString replyText() const;
    bool showEmoji() const { return m_showEmoji; }
    void setShowEmoji(bool show);
    bool isTyping() const { return m_isTyping; }

    // Every change of the field's text; `userEdit` is false for text the app
    // put there (an emoji from the panel, the clearing after a send).
    Q_INVOKABLE void textEdited(const QString &text, bool userEdit = true);
    // The message being answered, by id among the chat's messages.
    Q_INVOKABLE void setReplyTo(const QString &messageId);
    Q_INVOKABLE void clearReply();
    // Flips the panel; the field gives up the focus while it shows.
    Q_INVOKABLE void toggleEmoji();
    // Sends the field's text trimmed; false when nothing is left to send.
    Q_INVOKABLE bool send();
    // Sends a failed message again in place of the failed one.
    Q_INVOKABLE void retry(const QString &messageId);
    // The text without its last character (a whole grapheme).
    Q_INVOKABLE static QString withoutLastGrapheme(const QString &text);

    void setReplyMessage(const std::optional<MessageModel> &message);
    std::optional<MessageModel> replyMessage() const { return m_replyingTo; }
    // Tests shorten the 3 s idle period.
    void setTypingIdle(std::chrono::milliseconds period) { m_typingTimer.setInterval(period); }

Q_SIGNALS:
    void sessionChanged();
    void textChanged();
    void replyChanged();
    void showEmojiChanged();
    // Each typing report as it goes to the chat.
    void typingReported(bool isTyping);
    // The field empties itself (as app text) and takes or gives up the focus.
    void clearRequested();
    // The conversation's unsent text is back: the field shows it (as app text).
    void draftRestored(const QString &text);
    void focusRequested(bool focus);
    void sendFinished(bool sent, const QString &error);

private:
    void reportTyping(bool typing);
    void restoreDraft();

    QPointer<ChatSession> m_session;
    QMetaObject::Connection m_sessionConversation;
    QString m_text;
    std::optional<MessageModel> m_replyingTo;
    bool m_showEmoji = false;
    bool m_isTyping = false;
    QTimer m_typingTimer;
};

} // namespace nolu
