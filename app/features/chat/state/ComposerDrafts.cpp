/*
 * Writes the draft map so that it holds neither an empty id nor an empty text.
 */
#include "features/chat/state/ComposerDrafts.h"

namespace nolu {

void ComposerDrafts::setText(const QString &conversationId, const QString &text)
{
    if (conversationId.isEmpty())
        return;
    if (text.isEmpty())
        m_texts.remove(conversationId);
    else
        m_texts.insert(conversationId, text);
}

} // namespace nolu
