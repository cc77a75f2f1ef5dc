#pragma once

// Input to a client of the real shell as a person gives it: mouse events at
// the place of an item on screen, keys to the window.

#include "support/AtRest.h"
#include "support/ShellClients.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace nolu::test {

// True when the item and every item above it are visible.
inline bool isShown(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible())
            return false;
    return true;
}

// The shown and enabled item with this object name anywhere in the window
// (popups stand in the overlay); the topmost one drawn when several are.
inline QQuickItem *findShown(QQuickWindow *window, const QString &name)
{
    QQuickItem *found = nullptr;
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == name && item->isEnabled() && isShown(item) && item->width() > 0
            && item->height() > 0)
            found = item;
        todo += item->childItems();
    }
    return found;
}

// The popup (Popup, Drawer, Dialog, Menu, ToolTip) with this object name that
// is on screen, opening or closing included; null when none is.
inline QObject *shownPopup(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        for (QObject *child : item->children())
            if (child->objectName() == name && !child->isWidgetType() && !qobject_cast<QQuickItem *>(child)
                && child->property("visible").toBool())
                return child;
        todo += item->childItems();
    }
    return nullptr;
}

// Any popup of the window on screen (tool tips aside), wherever it was made:
// its item stands in the window's overlay.
inline bool anyPopup(QQuickWindow *window)
{
    for (QQuickItem *layer : window->contentItem()->childItems())
        if (layer->inherits("QQuickOverlay"))
            for (QQuickItem *item : layer->childItems())
                if (item->inherits("QQuickPopupItem") && item->isVisible() && item->parent()
                    && !item->parent()->inherits("QQuickToolTip"))
                    return true;
    return false;
}

// The popup drawn on top of the window's overlay (tool tips aside); null when none shows.
inline QObject *topLayer(QQuickWindow *window)
{
    for (QQuickItem *layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        QList<QQuickItem *> items = layer->childItems();
        std::stable_sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            if ((*it)->inherits("QQuickPopupItem") && (*it)->isVisible() && (*it)->parent()
                && !(*it)->parent()->inherits("QQuickToolTip"))
                return (*it)->parent();
    }
    return nullptr;
}

inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The shown and enabled item `name` once it rests inside the window: out of
// any popup still opening or page stack still moving, at the same place and
// fade on two looks a few frames apart. Null when it never does within the bound.
inline QQuickItem *waitAtRest(QQuickWindow *window, const QString &name, int timeoutMs = 10000)
{
    QQuickItem *item = waitAtRest(
        [window, name]() -> QQuickItem * {
            QQuickItem *found = findShown(window, name);
            const bool inside =
                found && QRectF(QPointF(0, 0), window->size()).contains(centreOf(found));
            return inside ? found : nullptr;
        },
        timeoutMs);
    if (!item)
        qWarning() << "never came to rest:" << name << (findShown(window, name) ? "(shown)" : "(not shown)");
    return item;
}

inline QQuickItem *waitAtRest(engine::ViewController &c, const QString &name, int timeoutMs = 10000)
{
    return waitAtRest(c.view(), name, timeoutMs);
}

// A click at the middle of the item `name` once it shows and rests; false
// when it never does.
inline bool clickOn(QQuickWindow *window, const QString &name, Qt::MouseButton button = Qt::LeftButton)
{
    QQuickItem *item = waitAtRest(window, name);
    if (!item)
        return false;
    QTest::mouseClick(window, button, {}, centreOf(item));
    return true;
}

inline bool clickOn(engine::ViewController &c, const QString &name, Qt::MouseButton button = Qt::LeftButton)
{
    return clickOn(c.view(), name, button);
}

inline QQuickItem *findShown(engine::ViewController &c, const QString &name)
{
    return findShown(c.view(), name);
}

inline QObject *shownPopup(engine::ViewController &c, const QString &name)
{
    return shownPopup(c.view(), name);
}

inline void pressKey(engine::ViewController &c, Qt::Key key)
{
    QTest::keyClick(c.view(), key);
}

} // namespace nolu::test
