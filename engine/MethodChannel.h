#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace nolu::engine {

// Raised by a call on a channel that nothing answers.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const QString &method, const QString &channel);
    const QString &method() const { return m_method; }
    const QString &channel() const { return m_channel; }

private:
    QString m_method;
    QString m_channel;
};

// A named channel of method calls. Channels with the same name meet: a call
// on one reaches the handler set on any of them (the last one set). With no
// handler the call fails with MissingPluginException, as an unanswered
// channel does. A handler's own exception reaches the caller unchanged.
class MethodChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

    explicit MethodChannel(QString name, QObject *parent = nullptr);
    ~MethodChannel() override;

    const QString &name() const { return m_name; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});
    // An empty handler removes this channel's handler. The handler lives as
    // long as this object.
    void setMethodCallHandler(Handler handler);

private:
    QString m_name;
};

} // namespace nolu::engine
