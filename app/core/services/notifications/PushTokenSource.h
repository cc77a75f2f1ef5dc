#pragma once

// Where the sign-in state gets the push-messaging token and hears of its
// changes. The notification service is the application's source.

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace nolu {

class PushTokenSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The current token, empty when there is none.
    virtual QCoro::Task<QString> getToken() = 0;

Q_SIGNALS:
    void tokenRefreshed(const QString &token);
};

PushTokenSource &pushTokenSourceProvider();

} // namespace nolu
