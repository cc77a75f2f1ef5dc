#pragma once

// The wheel over an item of a layer (a popup), read where the window gets
// it: Qt Quick's own delivery dropped every turn over a layer that a click in
// the chat had opened. While the item's layer is the top one, a turn over the
// item is handed to it (`forward`, for a view that scrolls itself) or
// reported as `turned`, and goes nowhere else.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace nolu {

class WheelRelay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool forward MEMBER m_forward NOTIFY forwardChanged)
public:
    explicit WheelRelay(QObject *parent = nullptr) : QObject(parent) {}

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void targetChanged();
    void forwardChanged();
    // A turn of `angleDelta` eighths of a degree at (`x`, `y`) in the target.
    void turned(qreal x, qreal y, int angleDelta, int modifiers);

private:
    void watchWindow(QQuickWindow *window);

    QPointer<QQuickItem> m_target;
    QPointer<QQuickWindow> m_window;
    bool m_forward = false;
};

} // namespace nolu
