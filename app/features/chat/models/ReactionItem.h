#pragma once

#include "features/chat/models/ReactionUserInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace nolu {

// All reactions of one emoji on a message.
struct ReactionItem {
    QString emoji;
    int count = 0;
    QStringList userIds;
    QList<ReactionUserInfo> users;
    bool userReacted = false; // the current user is among them, as the service says
    // Listed users the item does not hold (past the message's budget of users).
    int usersOmitted = 0;

    // Reads one item, holding at most `maxUsers` of its listed users; `count`
    // is taken from the whole list (one is counted per entry, none is built
    // for those past the budget). `keepUserId`, when listed, is held whatever
    // the budget, so the item still knows that user reacted.
    static ReactionItem fromJson(const QJsonObject &json, int maxUsers, const QString &keepUserId = {});
    static ReactionItem fromJson(const QJsonObject &json);
    // The same for the other shape: an emoji and the list of its user ids.
    static ReactionItem fromIds(const QString &emoji, const QJsonArray &ids, int maxUsers,
                                const QString &keepUserId = {});

    bool operator==(const ReactionItem &) const = default;
};

// What a message holds of its reactions: the first kMaxItems items with at
// most kMaxUsers listed users among them, however many the service lists.
struct ReactionLimits {
    static constexpr int kMaxItems = 50;
    static constexpr int kMaxUsers = 500;
};

// The reactions of one message as the service lists them ("reactions": a list
// of items, or an object of emoji to user ids), capped as ReactionLimits says.
struct ReactionList {
    QList<ReactionItem> items;
    int omitted = 0; // listed items past kMaxItems

    static ReactionList read(const QJsonValue &value, const QString &keepUserId = {});
};

} // namespace nolu
