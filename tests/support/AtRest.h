#pragma once

// Waiting for an item to be ready for a person's hand or eye: out of any
// popup still opening or page stack still moving, and at the same place and
// fade on two looks a few frames apart.

#include "support/TestTime.h"

#include <QQuickItem>
#include <QTest>

#include <functional>

namespace nolu::test {

namespace rest {
struct Look {
    QRectF place;
    qreal opacity = 0;
    bool operator==(const Look &) const = default;
};

inline Look lookAt(const QQuickItem *item)
{
    Look look{item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), 1};
    for (const QQuickItem *p = item; p; p = p->parentItem())
        look.opacity *= p->opacity();
    return look;
}

// No popup around the item still opening, no page stack around it still busy.
inline bool nothingMoving(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (p->inherits("QQuickPopupItem") && p->parent() && !p->parent()->property("opened").toBool())
            return false;
        if (p->inherits("QQuickStackView") && p->property("busy").toBool())
            return false;
    }
    return true;
}
} // namespace rest

// The item `find` gives (null while there is none), once at rest; null when
// it does not come to rest within the bound.
inline QQuickItem *waitAtRest(const std::function<QQuickItem *()> &find, int timeoutMs = 10000)
{
    QQuickItem *item = nullptr;
    const bool rested = QTest::qWaitFor(
        [&] {
            item = find();
            if (!item || !rest::nothingMoving(item))
                return false;
            const rest::Look before = rest::lookAt(item);
            QTest::qWait(40); // a few frames
            return find() == item && rest::nothingMoving(item) && rest::lookAt(item) == before;
        },
        scaledMs(timeoutMs));
    return rested ? item : nullptr;
}

} // namespace nolu::test
