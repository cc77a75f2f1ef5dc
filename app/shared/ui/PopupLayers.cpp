#include "shared/ui/PopupLayers.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>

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

// Set on a popup from its aboutToHide until it shows again: it is still
// drawn while it fades out, but no longer takes the focus.
constexpr char kLeaving[] = "_noluLayerLeaving";

bool isOpen(QObject *popup)
{
    return popup && popup->property("visible").toBool();
}

bool isLeaving(QObject *popup)
{
    return popup->property(kLeaving).toBool();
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

bool isLayerItem(QQuickItem *item)
{
    QObject *popup = item->parent();
    return item->inherits("QQuickPopupItem") && popup && popup->inherits("QQuickPopup")
           && !popup->inherits("QQuickToolTip");
}

// The item of `popup` in the overlay: the overlay's child whose owner it is.
QQuickItem *itemOf(QQuickWindow *window, QObject *popup)
{
    if (QQuickItem *overlay = overlayOf(window))
        for (QQuickItem *item : overlay->childItems())
            if (item->parent() == popup && item->inherits("QQuickPopupItem"))
                return item;
    return nullptr;
}

bool isShown(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible())
            return false;
    return true;
}

bool within(const QQuickItem *outer, const QQuickItem *item)
{
    return outer && item && (outer == item || outer->isAncestorOf(item));
}

// The notice drawn above the layers at `scenePos`, or null.
QQuickItem *noticeAt(QQuickWindow *window, QPointF scenePos)
{
    const QQuickItem *overlay = overlayOf(window);
    const qreal floor = overlay ? overlay->z() : 0;
    QList<QQuickItem *> todo;
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child != overlay && child->z() > floor && child->isVisible())
            todo << child;
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (item->property("aboveLayers").toBool() && isShown(item)
            && item->contains(item->mapFromScene(scenePos)))
            return item;
        for (QQuickItem *child : item->childItems())
            if (child->isVisible())
                todo << child;
    }
    return nullptr;
}

bool onNotice(QQuickWindow *window, QPointF scenePos)
{
    return noticeAt(window, scenePos) != nullptr;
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
    for (QQuickItem *item : std::as_const(stack))
        if (item->isVisible() && isLayerItem(item) && isOpen(item->parent()))
            popups << item->parent();
    return popups;
}

QObject *PopupLayers::topPopup(QQuickWindow *window)
{
    const QList<QObject *> popups = openPopups(window);
    return popups.isEmpty() ? nullptr : popups.last();
}

namespace {
// The top layer that is not on its way out; null when there is none.
QObject *focusLayer(QQuickWindow *window)
{
    const QList<QObject *> popups = PopupLayers::openPopups(window);
    for (auto it = popups.crbegin(); it != popups.crend(); ++it)
        if (!isLeaving(*it))
            return *it;
    return nullptr;
}
} // namespace

void PopupLayers::watch(QQuickWindow *window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end()) {
        it = m_windows.insert(window, Window{});
        connect(window, &QObject::destroyed, this, [this, window] {
            m_windows.remove(window);
            for (Source s : {Source::Mouse, Source::Touch, Source::Tablet})
                m_presses.remove({window, int(s)});
        });
        // Told while the window is torn down too: only a later look.
        connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] { scheduleSync(window); });
    }
    if (!it->overlay)
        hookOverlay(window);
}

void PopupLayers::hookOverlay(QQuickWindow *window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    if (!it->overlay) {
        // The overlay comes with the first popup, maybe after the window.
        it->overlay = overlayOf(window);
        if (!it->overlay)
            return;
        // A popup joins the overlay as it opens and leaves it once closed
        // (told while the window is torn down too: only a later look).
        connect(it->overlay, &QQuickItem::childrenChanged, this, [this, window] { scheduleSync(window); });
    }
    for (QQuickItem *item : it->overlay->childItems()) {
        if (!isLayerItem(item))
            continue;
        QObject *popup = item->parent();
        connect(popup, SIGNAL(visibleChanged()), this, SLOT(layersChanged()), Qt::UniqueConnection);
        connect(popup, SIGNAL(aboutToShow()), this, SLOT(layersChanged()), Qt::UniqueConnection);
        connect(popup, SIGNAL(aboutToHide()), this, SLOT(layersChanged()), Qt::UniqueConnection);
    }
}

void PopupLayers::layersChanged()
{
    if (QObject *popup = sender()) {
        const QByteArray signal = popup->metaObject()->method(senderSignalIndex()).name();
        if (signal == "aboutToHide")
            popup->setProperty(kLeaving, true);
        else if (signal == "aboutToShow")
            popup->setProperty(kLeaving, QVariant());
    }
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
        scheduleSync(it.key());
}

void PopupLayers::scheduleSync(QQuickWindow *window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end() || it->syncQueued)
        return;
    it->syncQueued = true;
    // After the popup's own focus moves, which run on as this change is told.
    QMetaObject::invokeMethod(
        this,
        [this, window = QPointer<QQuickWindow>(window)] {
            if (window)
                syncFocus(window);
        },
        Qt::QueuedConnection);
}

void PopupLayers::syncFocus(QQuickWindow *window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    it->syncQueued = false;
    hookOverlay(window);
    QQuickItem *focus = window->activeFocusItem();
    // A read-only text takes the focus from the press that opened a layer
    // over it (a right click on a message); nobody types there, so the
    // focus comes back to where the person typed before.
    if (focus && focus != window->contentItem() && !within(it->overlay, focus)
        && !(focus->property("readOnly").toBool() && it->pageFocus && isShown(it->pageFocus)))
        it->pageFocus = focus;
    if (QObject *top = focusLayer(window)) {
        it->hadLayers = true;
        QQuickItem *item = itemOf(window, top);
        if (item && !within(item, focus))
            item->forceActiveFocus(Qt::PopupFocusReason);
        return;
    }
    if (!it->hadLayers)
        return;
    // The last layer has gone: the page item that had the focus takes it
    // back (or, where it has gone from sight with its page, its nearest shown
    // ancestor), unless the page holds the focus already. A closed popup
    // hands the focus to the window's root when its fade ends, so this runs
    // again then.
    const bool lost = !focus || focus == window->contentItem() || within(it->overlay, focus);
    QQuickItem *page = it->pageFocus;
    while (page && page != window->contentItem() && !(isShown(page) && page->isEnabled()))
        page = page->parentItem();
    if (lost && page && page != window->contentItem() && page->window() == window)
        page->forceActiveFocus(Qt::PopupFocusReason);
    bool fading = false;
    if (it->overlay)
        for (QQuickItem *item : it->overlay->childItems())
            fading = fading || (item->isVisible() && isLayerItem(item));
    if (!fading)
        it->hadLayers = false;
}

PopupLayers::Press PopupLayers::beginPress(QQuickWindow *window, QPointF scenePos)
{
    Press press;
    QObject *top = topPopup(window);
    if (!top)
        return press;
    QQuickItem *item = itemOf(window, top);
    if (QQuickItem *notice = noticeAt(window, scenePos)) {
        // A notice with something to press keeps its press. A plain one
        // takes none: over the top layer the press is the layer's (its
        // button beneath the notice), elsewhere it closes nothing.
        if (notice->property("interactive").toBool())
            return press;
        if (item && item->contains(item->mapFromScene(scenePos))) {
            press.owner = top;
            press.ownerOpen = true;
        } else {
            press.swallowed = true;
        }
        return press;
    }
    if (item && item->contains(item->mapFromScene(scenePos))) {
        press.owner = top;
        press.ownerOpen = true;
        return press;
    }
    // Outside the top layer: it closes (when it may), nothing else reacts.
    if (top->property("closePolicy").toInt() & kCloseOnOutside)
        close(top);
    press.swallowed = true;
    return press;
}

bool PopupLayers::eats(const Press &press)
{
    return press.swallowed || (press.ownerOpen && !isOpen(press.owner));
}

bool PopupLayers::mouseEvent(QQuickWindow *window, QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QEvent::Type type = event->type();
    const QPair<QQuickWindow *, int> key{window, int(Source::Mouse)};
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        Press &press = m_presses[key];
        // A new press when no other button is down (a release this window missed leaves nothing behind).
        const bool first = type == QEvent::MouseButtonPress && mouse->buttons() == mouse->button();
        press.buttons |= mouse->button();
        if (!first)
            return eats(press);
        press = beginPress(window, mouse->scenePosition());
        press.buttons = mouse->button();
        return press.swallowed;
    }
    const auto found = m_presses.find(key);
    if (type == QEvent::MouseMove) {
        if (found == m_presses.end() || found->buttons == Qt::NoButton)
            return false;
        return eats(*found);
    }
    // A release.
    if (found == m_presses.end() || !(found->buttons & mouse->button()))
        return true; // its press went elsewhere
    found->buttons &= ~mouse->button();
    const bool eat = eats(*found);
    if (found->buttons == Qt::NoButton)
        m_presses.erase(found);
    return eat;
}

bool PopupLayers::touchEvent(QQuickWindow *window, QEvent *event)
{
    auto *touch = static_cast<QTouchEvent *>(event);
    const QPair<QQuickWindow *, int> key{window, int(Source::Touch)};
    bool eat = false;
    if (event->type() == QEvent::TouchBegin) {
        if (touch->points().isEmpty())
            return false;
        const Press press = beginPress(window, touch->points().first().scenePosition());
        m_presses.insert(key, press);
        eat = press.swallowed;
    } else {
        const auto found = m_presses.find(key);
        if (found == m_presses.end())
            return false;
        eat = eats(*found);
        if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel)
            m_presses.erase(found);
    }
    // Taken here, so no mouse press is made of it either.
    if (eat)
        event->accept();
    return eat;
}

bool PopupLayers::tabletEvent(QQuickWindow *window, QEvent *event)
{
    auto *pen = static_cast<QTabletEvent *>(event);
    const QPair<QQuickWindow *, int> key{window, int(Source::Tablet)};
    bool eat = false;
    if (event->type() == QEvent::TabletPress) {
        Press &press = m_presses[key];
        if (press.buttons == Qt::NoButton) {
            press = beginPress(window, pen->scenePosition());
            eat = press.swallowed;
        } else {
            eat = eats(press);
        }
        press.buttons |= pen->button();
    } else {
        const auto found = m_presses.find(key);
        if (found == m_presses.end())
            return event->type() == QEvent::TabletRelease;
        eat = eats(*found);
        if (event->type() == QEvent::TabletRelease) {
            found->buttons &= ~pen->button();
            if (found->buttons == Qt::NoButton)
                m_presses.erase(found);
        }
    }
    if (eat)
        event->accept();
    return eat;
}

bool PopupLayers::keyEvent(QQuickWindow *window, QKeyEvent *key)
{
    if (!topPopup(window))
        return false;
    syncFocus(window);
    // No shortcut while a layer is open: the key goes to the layer's focus item.
    if (key->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    if (key->type() != QEvent::KeyPress || (key->key() != Qt::Key_Escape && key->key() != Qt::Key_Back))
        return false;
    // The top layer goes, or stays when Escape may not close it; nothing beneath hears the key.
    QObject *top = focusLayer(window);
    if (top && (top->property("closePolicy").toInt() & kCloseOnEscape))
        close(top);
    return true;
}

bool PopupLayers::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::ShortcutOverride: {
        // Told to the window or straight to its focus item.
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            if (auto *item = qobject_cast<QQuickItem *>(watched))
                window = item->window();
        if (!window)
            return false;
        watch(window);
        return keyEvent(window, static_cast<QKeyEvent *>(event));
    }
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Wheel:
    case QEvent::Show:
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        break;
    default:
        return false;
    }
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    watch(window);
    switch (type) {
    case QEvent::Show:
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        return false;
    case QEvent::KeyPress:
        return keyEvent(window, static_cast<QKeyEvent *>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return touchEvent(window, event);
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return tabletEvent(window, event);
    case QEvent::Wheel: {
        // A wheel turns what lies under it in the top layer, or nothing.
        QObject *top = topPopup(window);
        const QPointF at = static_cast<QWheelEvent *>(event)->scenePosition();
        if (!top || onNotice(window, at))
            return false;
        QQuickItem *item = itemOf(window, top);
        if (item && item->contains(item->mapFromScene(at)))
            return false;
        event->accept();
        return true;
    }
    default:
        return mouseEvent(window, event);
    }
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
