#pragma once

// The popups of a window (sheets, dialogs, menus, the photo viewer, the
// update sheet) are layers over its page: the top one is what the person
// sees and acts on, and all input belongs to it.
// - The top layer holds the keyboard focus while it is open; when the last
//   one closes, the focus goes back to the page item that had it (a
//   read-only text that a press focused on its way to a layer aside: the
//   item before it takes the focus back).
// - Every key goes to the top layer, and no shortcut fires while a layer is
//   open (a shortcut of the page beneath would act on what is hidden).
// - One Escape closes that layer only, whatever the modifiers, or nothing
//   when it may not be closed that way.
// - A press outside the top layer (mouse, touch or pen) closes it (as its
//   close policy says) and goes no further, nor does the rest of it: the tap
//   that closes a menu presses nothing beneath it. A wheel outside it turns
//   nothing beneath.
// - A press inside a layer belongs to it: once the layer has gone (its
//   button closed it), the rest of that press (moves, release) reaches nothing.
// - A release whose press this window never had (the press went to another
//   window, a native dialog that closed on it) reaches nothing.
// Tool tips are not layers. Notices (snack bars, toasts) are drawn above the
// layers and are not layers either: an item above the overlay whose
// `aboveLayers` property is true is a notice; one whose `interactive` is
// true (it has an action) takes its own presses and closes nothing, a plain
// one lets a press through to the top layer beneath it and, outside that
// layer, closes nothing either.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QKeyEvent;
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

private Q_SLOTS:
    void layersChanged();

private:
    PopupLayers();

    enum class Source {
        Mouse,
        Touch,
        Tablet
    };
    // The press under way in each window, from each source.
    struct Press {
        Qt::MouseButtons buttons;
        QPointer<QObject> owner; // the layer it began in
        bool ownerOpen = false;
        bool swallowed = false; // it closed a layer: nothing else sees it
    };
    struct Window {
        QPointer<QQuickItem> overlay;
        QPointer<QQuickItem> pageFocus; // the page item that last held the focus
        bool hadLayers = false;
        bool syncQueued = false;
    };

    bool keyEvent(QQuickWindow *window, QKeyEvent *event);
    bool mouseEvent(QQuickWindow *window, QEvent *event);
    bool touchEvent(QQuickWindow *window, QEvent *event);
    bool tabletEvent(QQuickWindow *window, QEvent *event);
    // A new press at `scenePos`: whose it is, and whether it closed the top layer.
    Press beginPress(QQuickWindow *window, QPointF scenePos);
    static bool eats(const Press &press);

    void watch(QQuickWindow *window);
    void hookOverlay(QQuickWindow *window);
    void scheduleSync(QQuickWindow *window);
    // The focus where it belongs: in the top layer, or back on the page.
    void syncFocus(QQuickWindow *window);

    QHash<QPair<QQuickWindow *, int>, Press> m_presses; // by window and Source
    QHash<QQuickWindow *, Window> m_windows;
};

} // namespace nolu
