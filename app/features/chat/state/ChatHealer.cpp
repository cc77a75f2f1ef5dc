#include "features/chat/state/ChatHealer.h"

#include <algorithm>

namespace nolu {

ChatHealer::ChatHealer(std::function<void()> retry, QObject *parent) : QObject(parent), m_retry(std::move(retry))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_failing && m_retry)
            m_retry();
    });
}

void ChatHealer::failed()
{
    m_failing = true;
    if (m_timer.isActive())
        return;
    m_timer.start(m_pause);
    m_pause = std::min(m_pause * 2, m_longest);
}

void ChatHealer::healed()
{
    m_failing = false;
    m_timer.stop();
    m_pause = m_first;
}

void ChatHealer::stop()
{
    healed(); // a reopen starts over
}

void ChatHealer::setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_first = first;
    m_longest = longest;
    m_pause = first;
}

} // namespace nolu
