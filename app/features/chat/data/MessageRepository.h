#pragma once

// Thin wrapper over the service's message endpoints. It neither encrypts nor
// decrypts: callers pass texts already in their wire form.

#include "features/chat/models/MessageModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class ApiClient;

struct SendMessageOptions {
    QString type = QStringLiteral("text");
    std::optional<QString> mediaId;
    std::optional<QString> replyToUuid;
    // The id the service echoes back so the sender can match its copy; a new
    // version-4 UUID is made when left empty.
    QString clientMessageId;
};

class MessageRepository {
public:
    // The most messages one page asks for.
    static constexpr int kPageSize = 50;

    explicit MessageRepository(ApiClient &client) : m_client(client) {}

    static QString newClientMessageId();

    QCoro::Task<MessageModel> sendMessage(QString content, QString conversationId, SendMessageOptions options = {});
    // One page as answered: its readable messages (in the answer's order)
    // and how many items the answer held, readable or not, against the
    // `limit` asked for. A short answer reaches the conversation's first message.
    struct Page {
        QList<MessageModel> messages;
        int items = 0;
        int limit = kPageSize;
    };
    QCoro::Task<Page> getPage(QString conversationId, std::optional<QString> before = std::nullopt,
                              int limit = kPageSize);
    QCoro::Task<QList<MessageModel>> getMessages(QString conversationId, std::optional<QString> before = std::nullopt);
    // The newest page, left unread when its answer is the one `lastDigest`
    // names (api::answerDigest): a poll that brings nothing new costs no parse.
    struct NewestPage {
        std::optional<Page> page; // none: unchanged
        QByteArray digest;
    };
    QCoro::Task<NewestPage> getNewestIfChanged(QString conversationId, QByteArray lastDigest, int limit = kPageSize);
    QCoro::Task<MessageModel> editMessage(QString messageId, QString content);
    QCoro::Task<> reactToMessage(QString messageId, QString emoji);
    QCoro::Task<> removeReaction(QString messageId, std::optional<QString> emoji);

    // The message list of a "data" value in any of the shapes the service uses.
    static QList<MessageModel> readMessagePage(const QJsonValue &data);
    // The same, with the count of the answer's items.
    static Page readCountedPage(const QJsonValue &data, int limit);

private:
    ApiClient &m_client;
};

MessageRepository &messageRepositoryProvider();

} // namespace nolu
