#include "features/chat/screen/MessageListController.h"

namespace nolu {

void MessageListController::setSession(ChatSession *session)
{
    if (session == m_session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

void MessageListController::onScroll(double offset, double maxOffset)
{
    const bool bottom = offset >= maxOffset - kBottomSlack;
    if (bottom != m_atBottom) {
        m_atBottom = bottom;
        Q_EMIT atBottomChanged();
        if (m_session)
            m_session->setUserScrolledUp(!bottom);
    }
    if (offset <= kTopSlack) {
        Q_EMIT loadMoreRequested();
        if (m_session)
            m_session->loadMore();
    }
}

void MessageListController::jumpedToBottom()
{
    if (m_session)
        m_session->clearNewCounter();
}

} // namespace nolu
