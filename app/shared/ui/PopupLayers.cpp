#include "shared/ui/PopupLayers.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace nolu {

namespace {

// Popup.ClosePolicy flags.
constexpr int kCloseOnPressOutside = 0x1;
constexpr int kCloseOnPressOutsideParent = 0x2;
constexpr int kCloseOnReleaseOutside = 0x4;
constexpr int kCloseOnReleaseOutsideParent = 0x8;
constexpr int kCloseOnEscape = 0x10;
constexpr int kCloseOnOutside =
    kCloseOnPressOutside | kCloseOnPressOutsideParent | kCloseOnReleaseOutside | kCloseOnReleaseOutsideParent;

bool isOpen(QObject *popup)
{
    return popup && popup->property("visible").toBool();
}

void close(QObject *popup)
{
    QMetaObject::invokeMethod(popup, popup->inherits("QQuickDialog") ? "reject" : "close");
}

QQuickItem *overlayOf(QQuickWindow *window)
{
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            return child;
    return nullptr;
}

} // namespace

PopupLayers::PopupLayers()
{
    if (qApp)
        qApp->installEventFilter(this);
}

PopupLayers &PopupLayers::instance()
{
    static PopupLayers *layers = new PopupLayers;
    return *layers;
}

QList<QObject *> PopupLayers::openPopups(QQuickWindow *window)
{
    QQuickItem *overlay = window ? overlayOf(window) : nullptr;
    if (!overlay)
        return {};
    // A popup stands in the overlay as its item, the popup's own child;
    // stacking order: by z, then by place among the overlay's children.
    QList<QQuickItem *> stack = overlay->childItems();
    std::stable_sort(stack.begin(), stack.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    QList<QObject *> popups;
    for (QQuickItem *item : std::as_const(stack)) {
        QObject *popup = item->parent();
        if (item->isVisible() && item->inherits("QQuickPopupItem") && popup && popup->inherits("QQuickPopup")
            && !popup->inherits("QQuickToolTip") && popup->property("visible").toBool())
            popups << popup;
    }
    return popups;
}

QObject *PopupLayers::topPopup(QQuickWindow *window)
{
    const QList<QObject *> popups = openPopups(window);
    return popups.isEmpty() ? nullptr : popups.last();
}

namespace {
// The item of `popup` in the overlay: the overlay's child whose owner it is.
QQuickItem *itemOf(QQuickWindow *window, QObject *popup)
{
    if (QQuickItem *overlay = overlayOf(window))
        for (QQuickItem *item : overlay->childItems())
            if (item->parent() == popup && item->inherits("QQuickPopupItem"))
                return item;
    return nullptr;
}
} // namespace

bool PopupLayers::mouseEvent(QQuickWindow *window, QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        Press &press = m_presses[window];
        // A new press when no other button is down (a release this window missed leaves nothing behind).
        const bool first = type == QEvent::MouseButtonPress && mouse->buttons() == mouse->button();
        press.buttons |= mouse->button();
        if (!first)
            return press.swallowed || (press.ownerOpen && !isOpen(press.owner));
        press = Press{mouse->button(), nullptr, false, false};
        QObject *top = topPopup(window);
        if (!top)
            return false;
        QQuickItem *item = itemOf(window, top);
        if (item && item->contains(item->mapFromScene(mouse->scenePosition()))) {
            press.owner = top;
            press.ownerOpen = true;
            return false;
        }
        // Outside the top layer: it closes (when it may), nothing else reacts.
        if (top->property("closePolicy").toInt() & kCloseOnOutside)
            close(top);
        press.swallowed = true;
        return true;
    }
    const auto found = m_presses.find(window);
    if (type == QEvent::MouseMove) {
        if (found == m_presses.end() || found->buttons == Qt::NoButton)
            return false;
        return found->swallowed || (found->ownerOpen && !isOpen(found->owner));
    }
    // A release.
    if (found == m_presses.end() || !(found->buttons & mouse->button()))
        return true; // its press went elsewhere
    found->buttons &= ~mouse->button();
    const bool eat = found->swallowed || (found->ownerOpen && !isOpen(found->owner));
    if (found->buttons == Qt::NoButton)
        m_presses.erase(found);
    return eat;
}

bool PopupLayers::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    if (type != QEvent::KeyPress)
        return mouseEvent(window, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Escape && key->key() != Qt::Key_Back) || key->modifiers() != Qt::NoModifier)
        return false;
    QObject *top = topPopup(window);
    if (!top)
        return false;
    // The top layer goes, or stays when Escape may not close it; nothing beneath hears the key.
    if (top->property("closePolicy").toInt() & kCloseOnEscape)
        QMetaObject::invokeMethod(top, top->inherits("QQuickDialog") ? "reject" : "close");
    return true;
}

} // namespace nolu

namespace {
// Watching starts with the application, before the first key.
void startWatching()
{
    nolu::PopupLayers::instance();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(startWatching)
