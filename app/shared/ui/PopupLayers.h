#pragma once

// The popups of a window (sheets, dialogs, menus) are layers over its page:
// the top one is what the person sees and acts on, and input belongs to it.
// - One Escape closes that layer only, or nothing when it may not be closed
//   that way: a popup without the keyboard focus would otherwise leave the
//   key to the page beneath, which then closes as well.
// - A press outside the top layer closes it (as its close policy says) and
//   goes no further, nor does its release: the click that closes a menu
//   opens nothing beneath it.
// - A press inside a layer belongs to it: once the layer has gone (its
//   button closed it), the rest of that press (moves, release) reaches nothing.
// - A release whose press this window never had (the press went to another
//   window, a native dialog that closed on it) reaches nothing.
// Tool tips are not layers.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace nolu {

class PopupLayers : public QObject {
    Q_OBJECT
public:
    static PopupLayers &instance();

    // The open popups of `window`, bottom first.
    static QList<QObject *> openPopups(QQuickWindow *window);
    static QObject *topPopup(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopupLayers();
    bool mouseEvent(QQuickWindow *window, QEvent *event);

    // The press under way in each window.
    struct Press {
        Qt::MouseButtons buttons;
        QPointer<QObject> owner; // the layer it began in
        bool ownerOpen = false;
        bool swallowed = false; // it closed a layer: nothing else sees it
    };
    QHash<QQuickWindow *, Press> m_presses;
};

} // namespace nolu
