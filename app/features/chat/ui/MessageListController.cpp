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
    setAtBottom(offset >= maxOffset - kBottomSlack);
    m_nearTop = atTop || offset <= kTopSlack;
    // One page per reach of the top: the view must leave it before the next.
    // A page lands above the rows in view and a scroll that goes on (the
    // wheel's glide) must not take page after page.
    if (!m_nearTop)
        m_armed = true;
    else if (m_armed)
        askForEarlier();
}

void MessageListController::heldAtNewest()
{
    setAtBottom(true);
    m_nearTop = false;
}

void MessageListController::setAtBottom(bool bottom)
{
    if (bottom == m_atBottom)
        return;
    m_atBottom = bottom;
    Q_EMIT atBottomChanged();
    if (m_session)
        m_session->setUserScrolledUp(!bottom);
}

void MessageListController::askForEarlier()
{
    // Asked while nothing can load (the first load runs, or nothing more
    // is there), the reach still counts for when the load has ended.
    if (canLoadEarlier())
        m_armed = false;
    Q_EMIT loadMoreRequested();
    if (m_session)
        m_session->loadMore();
}

bool MessageListController::canLoadEarlier() const
{
    return m_session && m_session->hasMore() && !m_session->loadingMore() && !m_session->loading();
}

// A reach of the top while the first load ran asks once that load has ended:
// the view, resting there, reports no move.
void MessageListController::onSessionState()
{
    if (m_nearTop && m_armed && canLoadEarlier())
        askForEarlier();
}

void MessageListController::pageLandedInView(bool stillAtTop)
{
    // Rows that all fit leave the view at its top with no move to report.
    if (stillAtTop) {
        m_armed = true;
        m_nearTop = true;
        if (canLoadEarlier())
            askForEarlier();
    }
}

void MessageListController::jumpedToBottom()
{
    if (m_session)
        m_session->clearNewCounter();
}

} // namespace nolu
