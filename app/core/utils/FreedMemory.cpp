/*
 * Delays and merges requests to free memory; a release collects the engine's garbage first, so
 * that the heap trim can return what the collection freed.
 */
#include "core/utils/FreedMemory.h"

#include "engine/ProcessMemory.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QTimer>

namespace nolu {

void FreedMemory::watch(QJSEngine *engine)
{
    m_engine = engine;
}

void FreedMemory::releaseSoon()
{
    if (m_pending || !QCoreApplication::instance())
        return;
    m_pending = true;
    const int asked = ++m_asked;
    QTimer::singleShot(kDelayMs, QCoreApplication::instance(), [this, asked] {
        // After ask 1, an early release() and ask 2, the first timer carries 1 against 2 and does
        // nothing.
        if (m_pending && asked == m_asked)
            release();
    });
}

void FreedMemory::release()
{
    m_pending = false;
    if (m_engine)
        m_engine->collectGarbage();
    engine::giveFreedMemoryBack();
    ++m_releases;
}

FreedMemory &freedMemory()
{
    static FreedMemory instance;
    return instance;
}

} // namespace nolu
