/*
 * Declares an asynchronous interface for string secrets, where each operation returns a coroutine
 * task that the caller awaits.
 */
#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

namespace nolu::engine {

// Secret key-value storage protected by the system.
class SecureStoragePlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "secure_storage";

    // The optional lets a missing key be told apart from a stored empty string.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    virtual QCoro::Task<bool> containsKey(QString key) = 0;
    virtual QCoro::Task<QMap<QString, QString>> readAll() = 0;
    virtual QCoro::Task<void> removeAll() = 0;
};

} // namespace nolu::engine
