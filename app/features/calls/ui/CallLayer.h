#pragma once

// Keeps a running call's screen above every layer of its window: the sheets
// and dialogs the window beneath had open (an attachment sheet, the update
// sheet) close as the call screen shows, and one that opens while it shows
// closes again. One that may not be dismissed (a forced update, an upload in
// progress) is only set aside: it opens again once the call screen has gone.
// Popups of the call screen itself are left alone.
//   CallLayer { screen: screen; active: screen.StackView.status === StackView.Active }

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace nolu {

class CallLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // The screen is the page on top (not one being left or covered).
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit CallLayer(QObject *parent = nullptr);
    ~CallLayer() override;

    QQuickItem *screen() const { return m_screen; }
    void setScreen(QQuickItem *screen);
    bool active() const { return m_active; }
    void setActive(bool active);

    // Closes every open popup of the screen's window that is not the screen's own.
    Q_INVOKABLE int setAside();

Q_SIGNALS:
    void screenChanged();
    void activeChanged();

private:
    void follow();
    void watch(QQuickItem *popupItem);
    bool foreign(QObject *popup) const;

    QPointer<QQuickItem> m_screen;
    bool m_active = true;
    QPointer<QQuickItem> m_overlay;
    QList<QPointer<QQuickItem>> m_watched;
    QList<QPointer<QObject>> m_setAside; // to open again after the call screen
    void bringBack();
};

} // namespace nolu
