#pragma once

// The push-messaging service as the notification service sees it. Pushes
// arrive as signals once the listeners are attached. This platform has no
// push service: the implementation below fails where the service would be
// needed first.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace nolu {

// One push: its data map (text to text) and its own notification part.
struct PushMessage {
    QVariantMap data;
    std::optional<QString> notificationTitle;
    std::optional<QString> notificationBody;
};

class PushUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PushMessaging : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The service's handle; throws when the platform's app is not set up.
    virtual void attach() = 0;
    virtual QCoro::Task<> requestPermission(bool alert, bool badge, bool sound) = 0;
    virtual QCoro::Task<> setAutoInitEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setForegroundPresentationOptions(bool alert, bool badge, bool sound) = 0;
    // The push that launched the application, if the service holds one.
    virtual QCoro::Task<std::optional<PushMessage>> initialMessage() = 0;
    virtual QCoro::Task<QString> getToken() = 0;

Q_SIGNALS:
    // A push while the application runs in the foreground.
    void messageReceived(const nolu::PushMessage &message);
    // The user opened the application from a push.
    void messageOpenedApp(const nolu::PushMessage &message);
    void tokenRefreshed(const QString &token);
};

// No push platform here: the app is never set up, so attach() fails, and any
// request that would reach the missing plug-in fails the same way.
class UnavailablePushMessaging : public PushMessaging {
    Q_OBJECT
public:
    using PushMessaging::PushMessaging;
    void attach() override;
    QCoro::Task<> requestPermission(bool, bool, bool) override;
    QCoro::Task<> setAutoInitEnabled(bool) override;
    QCoro::Task<> setForegroundPresentationOptions(bool, bool, bool) override;
    QCoro::Task<std::optional<PushMessage>> initialMessage() override;
    QCoro::Task<QString> getToken() override;
};

} // namespace nolu

Q_DECLARE_METATYPE(nolu::PushMessage)
