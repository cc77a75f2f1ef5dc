#pragma once

// Where the user is in the message list: at the newest message (within 80 px
// of the end) or scrolled up, and near the top (200 px), where earlier
// messages load. The view hands in its offset on every scroll change; while
// it rests near the top, each page that arrives asks for the next one.

#include "features/chat/state/ChatSession.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace nolu {

class MessageListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nolu::ChatSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool atBottom READ atBottom NOTIFY atBottomChanged)

public:
    static constexpr double kBottomSlack = 80;
    static constexpr double kTopSlack = 200;

    using QObject::QObject;

    ChatSession *session() const { return m_session; }
    void setSession(ChatSession *session);
    bool atBottom() const { return m_atBottom; }

    // `offset` from the top of the content, `maxOffset` the largest offset;
    // `atTop` is the view's own word that it rests at its top, which holds
    // even where `offset` is taken from an estimated origin.
    Q_INVOKABLE void onScroll(double offset, double maxOffset, bool atTop = false);
    // The view is on its way to the newest message (or opening there): the
    // reader is at the bottom, and the rows it passes are no reach of the top.
    Q_INVOKABLE void heldAtNewest();
    // An older page landed and the view, with nothing to scroll, still
    // shows its top.
    Q_INVOKABLE void pageLandedInView(bool stillAtTop);
    // The jump-down button: the caller scrolls, the counter resets.
    Q_INVOKABLE void jumpedToBottom();

Q_SIGNALS:
    void sessionChanged();
    void atBottomChanged();
    // Earlier messages were asked for (the holder ignores repeats).
    void loadMoreRequested();

private:
    void askForEarlier();
    void setAtBottom(bool bottom);
    bool canLoadEarlier() const;
    void onSessionState();

    QPointer<ChatSession> m_session;
    QMetaObject::Connection m_sessionConnection;
    bool m_atBottom = true;
    bool m_nearTop = false;
    bool m_armed = true; // the view reached the top anew since the last ask
};

} // namespace nolu
