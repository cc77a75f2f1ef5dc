#pragma once

// What the QR scanner and the unsaved-number dialog reach to find a user,
// open the chat with them, invite them, or leave the screen. Tests put their
// own in place (through current()) before a controller is made.

#include "features/conversations/models/ConversationModel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace nolu {

class ApiClient;

struct ConnectDeps {
    std::function<ApiClient &()> api;
    std::function<QCoro::Task<std::optional<ConversationModel>>(QString userId)> createOrGetPrivate;
    std::function<QString(QString name, QString userId, std::optional<QString> phone)> contactName;
    std::function<void(QString path, QVariantMap extras)> push;
    std::function<void(QString path, QVariantMap extras)> replace;
    std::function<void()> closeScreen;
    std::function<QCoro::Task<bool>(QString phoneNumber)> invite;
    std::function<bool(QUrl address)> openExternally;
    std::function<void(QString text)> copyText;
    std::function<QCoro::Task<std::optional<QString>>()> choosePicture;
    std::function<QStringList(QString path)> readCodes;
    std::function<QString()> apiHost;
    // The signed-in user's id, and the user's own notes (Saved Messages),
    // which a search that finds the user opens instead of a chat "with" them.
    std::function<QString()> ownUserId;
    std::function<QCoro::Task<std::optional<QString>>()> findSavedMessages;

    static ConnectDeps system();
    static ConnectDeps &current();
};

// Whether `userId` is the signed-in user (and the deps can open Saved Messages).
inline bool isOwn(const ConnectDeps &deps, const QString &userId)
{
    return deps.ownUserId && deps.findSavedMessages && !userId.isEmpty() && deps.ownUserId() == userId;
}

} // namespace nolu
