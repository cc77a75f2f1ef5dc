#pragma once

// What every people screen does with a person: open the private chat with
// them, start a call with them.

#include "features/auth/models/UserModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace nolu::people {

// The private conversation's id with the user, or none (the conversation list
// logs the failure).
QCoro::Task<std::optional<QString>> privateConversationWith(QString userId);

// Pushes the chat route of `conversationId` with `extras`.
void pushChat(const QString &conversationId, const QVariantMap &extras);

// Starts the call through the call port and pushes its screen; false (with a
// notice) when no call could be started.
bool startCall(const UserModel &user, bool video, const std::optional<QString> &conversationId = std::nullopt);

inline const QString kCallsUnavailable = QStringLiteral("Calls are not available right now");

} // namespace nolu::people
