#pragma once

#include "features/chat/models/ReactionUserInfo.h"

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

    static ReactionItem fromJson(const QJsonObject &json);

    bool operator==(const ReactionItem &) const = default;
};

} // namespace nolu
