#pragma once

// How the recipient sheet uploads a shared file and sends a message. The
// application's form goes to the media endpoint and the message repository;
// a text message is encrypted first, as the chat state does, and never sent
// in the clear when that fails.

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

class ApiClient;
class MessageRepository;

class ShareSender {
public:
    virtual ~ShareSender() = default;
    // The upload's answer envelope.
    virtual QCoro::Task<QJsonObject> uploadFile(QString filePath, QString mediaType) = 0;
    virtual QCoro::Task<> sendMessage(QString conversationId, QString text, QString type,
                                      std::optional<QString> mediaId) = 0;
};

class ApiShareSender : public ShareSender {
public:
    // Null: the application's client and repository, resolved at each call.
    explicit ApiShareSender(ApiClient *client = nullptr, MessageRepository *repository = nullptr)
        : m_client(client), m_repository(repository)
    {
    }
    QCoro::Task<QJsonObject> uploadFile(QString filePath, QString mediaType) override;
    QCoro::Task<> sendMessage(QString conversationId, QString text, QString type,
                              std::optional<QString> mediaId) override;

private:
    ApiClient *m_client;
    MessageRepository *m_repository;
};

} // namespace nolu
