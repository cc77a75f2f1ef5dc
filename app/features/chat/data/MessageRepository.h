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
    QCoro::Task<QList<MessageModel>> getMessages(QString conversationId, std::optional<QString> before = std::nullopt);
    // The newest page, left unread when its answer is the one `lastDigest`
    // names (api::answerDigest): a poll that brings nothing new costs no parse.
    struct NewestPage {
        std::optional<QList<MessageModel>> messages; // none: unchanged
        QByteArray digest;
    };
    QCoro::Task<NewestPage> getNewestIfChanged(QString conversationId, QByteArray lastDigest);
    QCoro::Task<MessageModel> editMessage(QString messageId, QString content);
    QCoro::Task<> reactToMessage(QString messageId, QString emoji);
    QCoro::Task<> removeReaction(QString messageId, std::optional<QString> emoji);

    // The message list of a "data" value in any of the shapes the service uses.
    static QList<MessageModel> readMessagePage(const QJsonValue &data);

private:
    ApiClient &m_client;
};

MessageRepository &messageRepositoryProvider();

} // namespace nolu
