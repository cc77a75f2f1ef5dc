/*
 * Brings the quotes of loaded replies in line with the messages they quote: one pass indexes the
 * ids, a second rewrites the quotes in place.
 */
#include "features/chat/state/ChatQuotes.h"

#include <QHash>

namespace nolu::chatrules {

QStringList followQuotes(QList<MessageModel> &messages)
{
    QStringList emptied;
    QHash<QString, qsizetype> at;
    at.reserve(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        at.insert(messages[i].id, i);
    for (auto &m : messages) {
        if (!m.replyTo)
            continue;
        if (m.isDeleted) {
            m.replyTo.reset();
            continue;
        }
        if (m.replyTo->id.isEmpty())
            continue;
        const auto q = at.constFind(m.replyTo->id);
        // The quoted message is not in this list, so the quote keeps the text it has.
        if (q == at.cend())
            continue;
        const MessageModel &quoted = messages[*q];
        // The old words go from the quote too, here and in every copy cached from here.
        if (quoted.isDeleted) {
            // A quote already emptied is not reported again when the same list passes through
            // twice.
            if (m.replyTo->text != ReplyInfo::kDeletedText) {
                m.replyTo->text = ReplyInfo::kDeletedText;
                emptied << m.id;
            }
            continue;
        }
        // Edits rewrite the quote but are not reported in the result.
        if (quoted.isEdited && quoted.text) {
            const QString text = ReplyInfo::cutQuote(*quoted.text);
            if (m.replyTo->text != text)
                m.replyTo->text = text;
        }
    }
    return emptied;
}

} // namespace nolu::chatrules
