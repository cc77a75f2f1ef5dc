#include "features/chat/state/ChatPageJoin.h"

#include "core/utils/Timestamp.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QSet>

namespace nolu::chatjoin {

QList<MessageModel> withoutStrayUntimed(QList<MessageModel> list, const QList<MessageModel> &page)
{
    QSet<QString> held;
    for (const auto &m : page)
        held.insert(m.id);
    list.removeIf([&](const MessageModel &m) {
        return !chatrules::isUnsent(m) && !held.contains(m.id) && !(m.createdAt && Timestamp::parseMs(*m.createdAt));
    });
    return list;
}

bool replacesEveryRow(const QList<MessageModel> &shown, const QList<MessageModel> &now)
{
    QSet<QString> left;
    for (const auto &m : now)
        left.insert(m.id);
    bool any = false;
    for (const auto &m : shown) {
        if (chatrules::isUnsent(m))
            continue;
        if (left.contains(m.id))
            return false;
        any = true;
    }
    return any;
}

} // namespace nolu::chatjoin
