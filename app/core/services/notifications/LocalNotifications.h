#pragma once

// The system's local notifications as the notification service uses them.
// On this platform the facility starts, but it can neither show nor cancel a
// notification: those calls fail and callers decide what a failure means.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace nolu {

struct NotificationAction {
    QString id;
    QString label;
    bool showsApplication = false; // brings the application to the front
    bool takesText = false;        // a reply typed into the notification
};

struct LocalNotification {
    int id = 0;
    QString channel;
    QString title;
    QString body;
    QString category; // "call" for call notifications, else empty
    bool ringtone = false;
    bool sound = true; // the channel's sound; off when the user silenced it
    std::optional<qint64> whenMs;
    QList<NotificationAction> actions;
    QString payload; // JSON object text given back on a tap
};

// A notification the system shows now, from whichever process showed it.
struct ActiveNotification {
    int id = 0;
    QString payload;
};

// A tap on a notification (empty actionId) or one of its actions.
struct NotificationResponse {
    QString actionId;
    QString payload;
    QString input; // the typed text of a reply action
};

class LocalNotificationsUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LocalNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using ResponseHandler = std::function<void(const NotificationResponse &)>;

    // Installs the handler for responses while the application runs.
    virtual QCoro::Task<> initialize(ResponseHandler onResponse) = 0;
    virtual QCoro::Task<> createChannel(QString id, QString name) = 0;
    // The response that launched the application, if one did.
    virtual QCoro::Task<std::optional<NotificationResponse>> launchDetails() = 0;
    virtual QCoro::Task<> show(LocalNotification notification) = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    // What the system shows now; fails where it cannot tell (this platform).
    virtual QCoro::Task<QList<ActiveNotification>> activeNotifications();
};

// Starts and has no channels; show, cancel and the launch details fail.
class SystemLocalNotifications : public LocalNotifications {
    Q_OBJECT
public:
    using LocalNotifications::LocalNotifications;
    QCoro::Task<> initialize(ResponseHandler onResponse) override;
    QCoro::Task<> createChannel(QString, QString) override { co_return; }
    QCoro::Task<std::optional<NotificationResponse>> launchDetails() override;
    QCoro::Task<> show(LocalNotification notification) override;
    QCoro::Task<> cancel(int id) override;

private:
    ResponseHandler m_onResponse;
};

} // namespace nolu
