#pragma once

// Sends the quick replies typed into notifications: plain text messages
// (type "text", no media, no reply, not encrypted) through the repository.

#include "core/services/placeholders/ShellServices.h"

namespace nolu {

class MessageRepository;

class QuickReplySender : public MessageSendPort {
public:
    // Null: the application's repository, resolved at each send.
    explicit QuickReplySender(MessageRepository *repository = nullptr) : m_repository(repository) {}
    QCoro::Task<> sendPlainText(const QString &conversationId, const QString &text) override;

private:
    MessageRepository *m_repository;
};

} // namespace nolu
