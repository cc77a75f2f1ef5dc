#pragma once

// How the recipient sheet uploads a shared file and sends a message. The
// application's form goes to the media endpoint and through the chat's one
// message sender, which encrypts a text message (and never sends it in the
// clear when that fails) and leaves a media caption plain.

#include "features/chat/data/ChatMessageSender.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

class ApiClient;
class E2eeService;
class MessageRepository;

class ShareSender {
public:
    virtual ~ShareSender() = default;
    // The upload's answer envelope.
    virtual QCoro::Task<QJsonObject> uploadFile(QString filePath, QString mediaType) = 0;
    // `clientMessageId`: the message's one id, the same when it is sent again.
    virtual QCoro::Task<> sendMessage(QString conversationId, QString text, QString type,
                                      std::optional<QString> mediaId, QString clientMessageId) = 0;
};

class ApiShareSender : public ShareSender {
public:
    // Null: the application's client, repository and encryption, resolved at each call.
    explicit ApiShareSender(ApiClient *client = nullptr, MessageRepository *repository = nullptr,
                            E2eeService *e2ee = nullptr)
        : m_client(client), m_messages(repository, e2ee)
    {
    }
    QCoro::Task<QJsonObject> uploadFile(QString filePath, QString mediaType) override;
    QCoro::Task<> sendMessage(QString conversationId, QString text, QString type,
                              std::optional<QString> mediaId, QString clientMessageId) override;

private:
    ApiClient *m_client;
    ChatMessageSender m_messages;
};

} // namespace nolu
