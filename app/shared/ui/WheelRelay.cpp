/*
 * Catches wheel events at the target's window, before Qt Quick delivers them to items. setTarget()
 * and watchWindow() keep the event filter on the window the target is in, also when the item moves
 * to another. eventFilter() then takes the turns over a visible, enabled target in the top popup
 * and lets the others through.
 */
#include "shared/ui/WheelRelay.h"

#include "shared/ui/PopupLayers.h"

#include <QCoreApplication>
#include <QWheelEvent>

namespace nolu {

void WheelRelay::setTarget(QQuickItem *target)
{
    if (target == m_target)
        return;
    // Otherwise a window change of the old target would still move the filter.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    watchWindow(target ? target->window() : nullptr);
    if (target)
        connect(target, &QQuickItem::windowChanged, this, &WheelRelay::watchWindow);
    Q_EMIT targetChanged();
}

void WheelRelay::watchWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool WheelRelay::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || watched != m_window || !m_target || !m_target->isVisible()
        || !m_target->isEnabled())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF at = m_target->mapFromScene(wheel->scenePosition());
    if (!m_target->contains(at))
        return false;
    // Only while the target's layer is the top one: a layer over it keeps its turns.
    QObject *layer = nullptr;
    // Climbs to the nearest popup item; its QObject parent is the popup itself, which is what
    // topPopup() is compared with.
    for (QQuickItem *item = m_target; item && !layer; item = item->parentItem())
        if (item->inherits("QQuickPopupItem"))
            layer = item->parent();
    if (!layer || PopupLayers::topPopup(m_window) != layer)
        return false;
    if (m_forward) {
        // The target needs the position in its own coordinates, so it gets a rebuilt event instead
        // of the window's.
        QWheelEvent local(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        local.setTimestamp(wheel->timestamp());
        QCoreApplication::sendEvent(m_target, &local);
    } else {
        Q_EMIT turned(at.x(), at.y(), wheel->angleDelta().y(), int(wheel->modifiers()));
    }
    event->accept();
    return true;
}

} // namespace nolu
