#pragma once

// What was typed into each conversation's composer and not sent, for the
// session: a chat's screen is made anew each time it opens, and its text
// comes back from here. Only in memory; sign-out empties it with the chats.

#include <QHash>
#include <QString>

namespace nolu {

class ComposerDrafts {
public:
    QString text(const QString &conversationId) const { return m_texts.value(conversationId); }
    // An empty text drops the conversation's draft.
    void setText(const QString &conversationId, const QString &text);
    void clear() { m_texts.clear(); }
    int size() const { return int(m_texts.size()); }

private:
    QHash<QString, QString> m_texts;
};

} // namespace nolu
