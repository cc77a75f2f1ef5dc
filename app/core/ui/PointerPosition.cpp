/*
 * Remembers where the last mouse press fell and translates it into an item's coordinates on
 * request. The startup function installs the event filter when the application object is created.
 * The filter only observes: it returns false on every path, so events still reach their targets.
 */
#include "core/ui/PointerPosition.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace nolu {

PointerPosition::PointerPosition()
{
    if (qApp)
        qApp->installEventFilter(this);
}

PointerPosition &PointerPosition::instance()
{
    static PointerPosition *p = new PointerPosition;
    return *p;
}

PointerPosition *PointerPosition::create(QQmlEngine *, QJSEngine *)
{
    auto *p = &instance();
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}

QPointF PointerPosition::lastPressIn(QQuickItem *item) const
{
    if (!m_known || !item || !item->window())
        return {-1, -1};
    const QPointF local = item->mapFromGlobal(m_global);
    // The edges count as inside: in an item 100 wide, x = 100 is accepted and 100.5 is not. A real
    // hit is never negative, so (-1, -1) cannot be mistaken for one.
    if (local.x() < 0 || local.y() < 0 || local.x() > item->width() || local.y() > item->height())
        return {-1, -1};
    return local;
}

bool PointerPosition::eventFilter(QObject *watched, QEvent *event)
{
    // Only what reaches a window: the same press is also delivered to items.
    if (!watched->isWindowType())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // Kept in global coordinates because the item that will ask is not known yet.
        m_global = static_cast<QMouseEvent *>(event)->globalPosition();
        m_known = true;
    } else if (event->type() == QEvent::KeyPress) {
        m_known = false;
    }
    return false;
}

} // namespace nolu

namespace {
// Watching starts with the application, before the first press.
void startWatching()
{
    nolu::PointerPosition::instance();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(startWatching)
