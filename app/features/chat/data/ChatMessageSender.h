#pragma once

// The one way a message leaves this client, and the one place its texts
// come back in plain: every send (composer, reply, upload caption, forward,
// share, retry, notification quick reply) posts through send(), and every
// page, send answer, edit answer and event text is read back through
// decrypt(). Which texts travel encrypted is this class's rule alone:
//   - a new "text" message: encrypted, and never sent in the clear when
//     encryption fails (the send fails instead);
//   - an edit: encrypted like the message it changes;
//   - a media message's caption or label: plain;
//   - a quick reply typed into a notification: plain (type "text", no media,
//     no reply), by its kind.
// What comes back (the message, its quote) is plain text; a payload that
// cannot be decrypted reads "This message could not be decrypted".

#include "core/services/placeholders/ShellServices.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/models/MessageModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace nolu {

class DecryptedTextMemo;
class E2eeService;
class MessageRepository;

struct OutgoingMessage {
    enum class Kind {
        Chat,       // a message written in the application
        QuickReply, // a reply typed into a notification: always plain text
    };

    QString conversationId;
    QString text;
    QString type = QStringLiteral("text");
    std::optional<QString> mediaId;
    std::optional<QString> replyToUuid;
    // The id the service echoes so the chat can match its copy; a new one when empty.
    QString clientMessageId;
    Kind kind = Kind::Chat;
};

class ChatMessageSender : public MessageSendPort {
public:
    // Null: the application's repository and encryption, resolved at each call.
    explicit ChatMessageSender(MessageRepository *repository = nullptr, E2eeService *e2ee = nullptr)
        : m_repository(repository), m_e2ee(e2ee)
    {
    }

    // The text as it goes on the wire; std::nullopt when it must travel
    // encrypted and could not be encrypted.
    std::optional<QString> wireText(const OutgoingMessage &message);

    // Posts the message and gives the service's copy back in plain text.
    // Throws the repository's failure, and a failure of its own when the text
    // could not be encrypted.
    QCoro::Task<MessageModel> send(OutgoingMessage message);
    // Edits a message's text (encrypted like a new text); the answer in plain text.
    QCoro::Task<MessageModel> edit(QString conversationId, QString messageId, QString newText);
    // A page of the conversation, decrypted: the newest, or the one before `before`.
    QCoro::Task<MessageRepository::Page> page(QString conversationId, std::optional<QString> before = std::nullopt,
                                              int limit = MessageRepository::kPageSize);
    // The newest page, decrypted, unless its answer is the one `lastDigest` names.
    QCoro::Task<MessageRepository::NewestPage> newestIfChanged(QString conversationId, QByteArray lastDigest,
                                                               int limit = MessageRepository::kPageSize);

    // A text as the user reads it: a payload decrypted (a note in place of
    // one that cannot be), anything else unchanged.
    QString plainText(const QString &text, const QString &conversationId);
    // The message with its text and its quote's text in plain.
    MessageModel decrypt(MessageModel message, const QString &conversationId);
    QList<MessageModel> decryptAll(QList<MessageModel> messages, const QString &conversationId);
    // Keeps what each message's payloads read back to (shared by the copies
    // of this sender), so a page polled again is not decrypted again.
    void useMemo(std::shared_ptr<DecryptedTextMemo> memo) { m_memo = std::move(memo); }

    // Notification quick replies (the shell's port): plain text, by their kind.
    QCoro::Task<> sendPlainText(const QString &conversationId, const QString &text,
                                const QString &clientMessageId = {}) override;

private:
    MessageRepository &repository();
    E2eeService &e2ee();

    QString plainText(const QString &key, const QString &text, const QString &conversationId);

    MessageRepository *m_repository;
    E2eeService *m_e2ee;
    std::shared_ptr<DecryptedTextMemo> m_memo;
};

} // namespace nolu
