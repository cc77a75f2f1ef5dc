#include "features/calls/ui/CallLayer.h"

#include <QQmlContext>
#include <QQuickWindow>

namespace nolu {

namespace {
// The item the window's popups are shown in (Overlay.overlay).
QQuickItem *overlayOf(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            return child;
    return nullptr;
}

// A popup's item in the overlay is owned by its popup.
QObject *popupOf(QQuickItem *item)
{
    QObject *owner = item ? item->parent() : nullptr;
    return owner && owner->inherits("QQuickPopup") ? owner : nullptr;
}
} // namespace

CallLayer::CallLayer(QObject *parent) : QObject(parent) {}

CallLayer::~CallLayer()
{
    bringBack();
}

void CallLayer::bringBack()
{
    // On a later turn: the call screen may be going with its window's items.
    for (const QPointer<QObject> &popup : std::exchange(m_setAside, {}))
        if (popup)
            QMetaObject::invokeMethod(popup, "open", Qt::QueuedConnection);
}

void CallLayer::setScreen(QQuickItem *screen)
{
    if (m_screen == screen)
        return;
    if (m_screen)
        m_screen->disconnect(this);
    m_screen = screen;
    if (m_screen) {
        connect(m_screen, &QQuickItem::windowChanged, this, [this] { follow(); });
        connect(m_screen, &QQuickItem::visibleChanged, this, [this] {
            if (m_screen && m_screen->isVisible())
                setAside();
            else
                bringBack();
        });
    }
    follow();
    Q_EMIT screenChanged();
}

void CallLayer::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_active)
        setAside();
    else
        bringBack();
    Q_EMIT activeChanged();
}

void CallLayer::follow()
{
    QQuickItem *overlay = m_screen ? overlayOf(m_screen->window()) : nullptr;
    if (overlay != m_overlay) {
        if (m_overlay)
            m_overlay->disconnect(this);
        m_overlay = overlay;
        if (m_overlay)
            connect(m_overlay, &QQuickItem::childrenChanged, this, [this] { setAside(); });
    }
    setAside();
}

bool CallLayer::foreign(QObject *popup) const
{
    if (!popup || popup->inherits("QQuickToolTip"))
        return false;
    for (QObject *o = popup; o; o = o->parent())
        if (o == m_screen)
            return false;
    // Declared in the screen but shown in the overlay: its QML context says so.
    if (QQmlContext *context = qmlContext(popup); context && m_screen) {
        for (QQmlContext *c = context; c; c = c->parentContext())
            if (c->contextObject() == m_screen)
                return false;
    }
    return true;
}

void CallLayer::watch(QQuickItem *popupItem)
{
    for (const QPointer<QQuickItem> &w : std::as_const(m_watched))
        if (w == popupItem)
            return;
    m_watched.removeAll(nullptr);
    m_watched.append(popupItem);
    connect(popupItem, &QQuickItem::visibleChanged, this, [this, item = QPointer<QQuickItem>(popupItem)] {
        if (item && item->isVisible())
            setAside();
    });
}

int CallLayer::setAside()
{
    if (!m_active || !m_screen || !m_screen->isVisible() || !m_overlay)
        return 0;
    int closed = 0;
    for (QQuickItem *item : m_overlay->childItems()) {
        QObject *popup = popupOf(item);
        if (!popup || !foreign(popup))
            continue;
        watch(item);
        if (!popup->property("visible").toBool())
            continue;
        // Closed, not hidden: a modal one takes its dimmer and its grab with it.
        // One nobody may dismiss (no close policy) comes back after the call.
        if (popup->property("closePolicy").toInt() == 0 && !m_setAside.contains(popup))
            m_setAside.append(popup);
        QMetaObject::invokeMethod(popup, "close");
        ++closed;
    }
    return closed;
}

} // namespace nolu
