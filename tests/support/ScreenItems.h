#pragma once

// Reaching the items of a screen test's window: by object name through the
// visual tree (delegates, repeaters and popups do not always parent their
// items), the router's page on top, and a button's tap.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace nolu::test {

// The first item named `name` at or below `root`, depth first; null-safe.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The router's page on top (the one the user sees, not one still leaving).
inline QQuickItem *currentPage(QQuickView &view)
{
    auto *router = view.rootObject() ? view.rootObject()->findChild<QObject *>(QStringLiteral("routerView")) : nullptr;
    return router ? qvariant_cast<QQuickItem *>(router->property("currentItem")) : nullptr;
}

// In the page on top, then in the window's overlay, where sheets and dialogs
// live; never in a page beneath.
inline QQuickItem *findInPageOrOverlay(QQuickView &view, const QString &name)
{
    if (QQuickItem *found = findItem(currentPage(view), name))
        return found;
    for (QQuickItem *child : view.contentItem()->childItems())
        if (QByteArray(child->metaObject()->className()).contains("Overlay"))
            return findItem(child, name);
    return nullptr;
}

// In the page on top first (pages beneath may hold the same names), then
// anywhere in the window.
inline QQuickItem *findInPageOrWindow(QQuickView &view, const QString &name)
{
    if (QQuickItem *found = findItem(currentPage(view), name))
        return found;
    return findItem(view.contentItem(), name);
}

// Drawn: the item and every item above it visible and not faded out.
inline bool shownOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0)
            return false;
    return item != nullptr;
}

// Pointer events do not reach the router's pages in an offscreen window, so a
// tap is the control's own `clicked` (what its tap handler emits).
inline void click(QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
}

// Waits for the control named `name` to be shown in the page on top or the
// overlay, then taps it.
inline void clickWhenShown(QQuickView &view, const QString &name)
{
    QQuickItem *item = nullptr;
    QTRY_VERIFY2((item = findInPageOrOverlay(view, name)) && item->isVisible(), qPrintable(name));
    click(item);
}

inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace nolu::test
