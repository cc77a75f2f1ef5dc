#pragma once

// Where the push-messaging token comes from. This platform has no push
// service: the token is always none. The notifications work replaces it.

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

class NoPushTokenSource : public PushTokenSource {
    Q_OBJECT
public:
    using PushTokenSource::PushTokenSource;
    QCoro::Task<QString> getToken() override { co_return QString(); }
};

PushTokenSource &pushTokenSourceProvider();

} // namespace nolu
