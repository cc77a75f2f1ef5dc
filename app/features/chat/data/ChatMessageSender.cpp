/*
 * Stands between the chat code and the message repository, turning texts into their wire form on
 * the way out and into readable form on the way in. send() and edit() build the payload before any
 * request is made, so a failed encryption throws with nothing posted. Answers and pages pass
 * through decrypt() message by message, which reads body and quote through the keyed plainText()
 * and so through the memo when one is set. Repository failures are not caught here and reach the
 * caller.
 */
#include "features/chat/data/ChatMessageSender.h"

#include "core/services/DecryptedTextMemo.h"
#include "core/services/E2eeService.h"
#include "features/chat/data/MessageRepository.h"

#include <stdexcept>

namespace nolu {

MessageRepository &ChatMessageSender::repository()
{
    return m_repository ? *m_repository : messageRepositoryProvider();
}

E2eeService &ChatMessageSender::e2ee()
{
    return m_e2ee ? *m_e2ee : E2eeService::instance();
}

std::optional<QString> ChatMessageSender::wireText(const OutgoingMessage &message)
{
    // A caption fails the type test and an empty text has nothing to hide, so both are returned as
    // they stand. Only the encrypting path can give std::nullopt, which keeps an empty message
    // apart from a failed one.
    const bool encrypted = message.kind == OutgoingMessage::Kind::Chat
                           && message.type == QLatin1String("text") && !message.text.isEmpty();
    if (!encrypted)
        return message.text;
    return e2ee().encryptMessage(message.text, message.conversationId);
}

QCoro::Task<MessageModel> ChatMessageSender::send(OutgoingMessage message)
{
    SendMessageOptions options;
    // This changes the coroutine's own copy, before the options are filled from it, so a type,
    // media id or quote set by the caller does not reach the request.
    if (message.kind == OutgoingMessage::Kind::QuickReply) {
        // A quick reply is a bare text: no media, no quote.
        message.type = QStringLiteral("text");
        message.mediaId.reset();
        message.replyToUuid.reset();
    }
    const std::optional<QString> content = wireText(message);
    // Never in the clear: without a payload the send fails.
    if (!content)
        throw std::runtime_error("message text could not be encrypted");
    options.type = message.type;
    options.mediaId = message.mediaId;
    options.replyToUuid = message.replyToUuid;
    options.clientMessageId = message.clientMessageId;
    MessageRepository &messages = repository();
    MessageModel answer = co_await messages.sendMessage(*content, message.conversationId, options);
    co_return decrypt(std::move(answer), message.conversationId);
}

QCoro::Task<MessageModel> ChatMessageSender::edit(QString conversationId, QString messageId, QString newText)
{
    // An edit travels like the message itself: encrypted, never in the clear.
    const std::optional<QString> content = e2ee().encryptMessage(newText, conversationId);
    if (!content)
        throw std::runtime_error("edit could not be encrypted");
    MessageRepository &messages = repository();
    MessageModel answer = co_await messages.editMessage(messageId, *content);
    co_return decrypt(std::move(answer), conversationId);
}

QCoro::Task<MessageRepository::Page> ChatMessageSender::page(QString conversationId, std::optional<QString> before,
                                                             int limit)
{
    MessageRepository &messages = repository();
    MessageRepository::Page page = co_await messages.getPage(conversationId, before, limit);
    page.messages = decryptAll(std::move(page.messages), conversationId);
    co_return page;
}

QCoro::Task<MessageRepository::NewestPage> ChatMessageSender::newestIfChanged(QString conversationId, QByteArray lastDigest,
                                                                              int limit)
{
    MessageRepository &messages = repository();
    MessageRepository::NewestPage newest =
        co_await messages.getNewestIfChanged(conversationId, std::move(lastDigest), limit);
    // An unset page means the answer matched lastDigest. Nothing is decrypted then and the memo's
    // beginRead() is not called, but the digest is still handed back.
    if (newest.page)
        newest.page->messages = decryptAll(std::move(newest.page->messages), conversationId);
    co_return newest;
}

QString ChatMessageSender::plainText(const QString &text, const QString &conversationId)
{
    if (text.isEmpty() || !E2eeService::isEncrypted(text))
        return text;
    return e2ee().readableText(text, conversationId);
}

QString ChatMessageSender::plainText(const QString &key, const QString &text, const QString &conversationId)
{
    // Empty and plain texts bypass the memo, so it holds entries for encrypted payloads only.
    if (!m_memo || text.isEmpty() || !E2eeService::isEncrypted(text))
        return plainText(text, conversationId);
    // The payload is passed along with the key because the message id alone would not tell an
    // edited text from the one before it.
    if (std::optional<QString> known = m_memo->find(key, text))
        return *std::move(known);
    QString plain = plainText(text, conversationId);
    m_memo->remember(key, text, plain);
    return plain;
}

MessageModel ChatMessageSender::decrypt(MessageModel m, const QString &conversationId)
{
    if (m.text)
        m.text = plainText(m.id, *m.text, conversationId);
    if (m.replyTo && m.replyTo->text) {
        ReplyInfo reply = *m.replyTo;
        // The prefix keeps the quote's memo entry apart from the body's: message 7 uses "7" for
        // its text and "reply:7" for its quote. The quote is decrypted whole before it goes to
        // cutQuote(), as a payload cut short could not be decrypted.
        reply.text = ReplyInfo::cutQuote(plainText(QStringLiteral("reply:") + m.id, *reply.text, conversationId));
        m.replyTo = reply;
    }
    return m;
}

QList<MessageModel> ChatMessageSender::decryptAll(QList<MessageModel> messages, const QString &conversationId)
{
    // Runs once for a whole list, ahead of its first lookup. Send and edit answers go straight to
    // decrypt() and do not start a new read.
    if (m_memo)
        m_memo->beginRead();
    for (auto &m : messages)
        m = decrypt(std::move(m), conversationId);
    return messages;
}

QCoro::Task<> ChatMessageSender::sendPlainText(const QString &conversationId, const QString &text,
                                               const QString &clientMessageId)
{
    // Both references are copied into the message before the first suspension, so the caller's
    // strings need not outlive the wait.
    OutgoingMessage reply;
    reply.conversationId = conversationId;
    reply.text = text;
    reply.clientMessageId = clientMessageId;
    reply.kind = OutgoingMessage::Kind::QuickReply;
    co_await send(std::move(reply));
}

} // namespace nolu
