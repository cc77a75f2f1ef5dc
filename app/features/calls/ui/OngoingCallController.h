#pragma once

// The way back to a call that runs while its screen is not shown (a group
// call minimised, a one-to-one call left for a chat). Where the desktop shows
// no system notifications, the ongoing-call notification's tap is this: a
// thin bar across the window while a call is held and no call screen is on
// top; a tap opens the call's screen as the notification's tap would.

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace nolu {

class CallNotifier;
class Router;

class OngoingCallController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // A call is held that the bar can lead back to, whether or not its screen is shown.
    Q_PROPERTY(bool held READ held NOTIFY changed)
    Q_PROPERTY(QString text READ text CONSTANT)
public:
    explicit OngoingCallController(QObject *parent = nullptr);
    OngoingCallController(CallNotifier &calls, Router &router, QObject *parent = nullptr);

    // Whether the platform shows the ongoing-call notification itself; none
    // of this build's platform layers does (every show fails).
    void setSystemNotifications(bool shown);

    bool shown() const;
    bool held() const { return !m_systemNotifications && holdsCall(); }
    QString text() const { return QStringLiteral("Ongoing call \u00B7 Return"); }
    // The held call's screen, with what its route reads; empty when none is held.
    QString returnLocation() const;
    QVariantMap returnExtras() const;

    Q_INVOKABLE void returnToCall();

Q_SIGNALS:
    void changed();

private:
    bool holdsCall() const;
    bool callScreenOnTop() const;

    CallNotifier &m_calls;
    Router &m_router;
    bool m_systemNotifications = false;
};

} // namespace nolu
