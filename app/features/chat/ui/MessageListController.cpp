#include "features/chat/ui/MessageListController.h"

namespace nolu {

void MessageListController::setSession(ChatSession *session)
{
    if (session == m_session)
        return;
    QObject::disconnect(m_sessionConnection);
    m_session = session;
    if (session)
        m_sessionConnection = connect(session, &ChatSession::stateChanged, this, &MessageListController::onSessionState);
    Q_EMIT sessionChanged();
}

void MessageListController::onScroll(double offset, double maxOffset, bool atTop)
{
    const bool bottom = offset >= maxOffset - kBottomSlack;
    if (bottom != m_atBottom) {
        m_atBottom = bottom;
        Q_EMIT atBottomChanged();
        if (m_session)
            m_session->setUserScrolledUp(!bottom);
    }
    m_nearTop = atTop || offset <= kTopSlack;
    if (m_nearTop)
        askForEarlier();
}

void MessageListController::askForEarlier()
{
    Q_EMIT loadMoreRequested();
    if (m_session)
        m_session->loadMore();
}

// A page that lands while the view rests near the top moves nothing the view
// reports, so the next page is asked for here.
void MessageListController::onSessionState()
{
    if (m_nearTop && m_session && m_session->hasMore() && !m_session->loadingMore() && !m_session->loading())
        askForEarlier();
}

void MessageListController::jumpedToBottom()
{
    if (m_session)
        m_session->clearNewCounter();
}

} // namespace nolu
