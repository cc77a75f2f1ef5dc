#pragma once

// Where the user last pressed a mouse button, so that an options menu opened
// by that press (a right click or a long press) appears under the pointer. A
// key press forgets it: a menu opened from the keyboard is placed by its owner.

#include <QObject>
#include <QPointF>
#include <QQmlEngine>

class QQuickItem;

namespace nolu {

class PointerPosition : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static PointerPosition &instance();
    static PointerPosition *create(QQmlEngine *, QJSEngine *);

    // The last press in `item`'s coordinates; (-1, -1) when the last input
    // was a key or the press happened in another window.
    Q_INVOKABLE QPointF lastPressIn(QQuickItem *item) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PointerPosition();
    bool m_known = false;
    QPointF m_global;
};

} // namespace nolu
