#pragma once

// The few settings-store operations the theme and the app shell use, so they
// run against a memory store in tests and until the settings file is wired.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace nolu {

class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;
    virtual QCoro::Task<std::optional<QString>> getString(const QString &key) = 0;
    virtual QCoro::Task<> setString(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;
    // One account's value while another (or nobody) is signed in.
    virtual QCoro::Task<> setAccountString(const QString &account, const QString &key, const QString &value) = 0;
};

// Values kept in memory for this run only; writes can be made to fail.
class MemorySettingsAccess : public SettingsAccess {
public:
    QCoro::Task<std::optional<QString>> getString(const QString &key) override
    {
        if (failReads)
            throw std::runtime_error("settings unreadable");
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> setString(const QString &key, const QString &value) override
    {
        if (failWrites)
            throw std::runtime_error("settings not writable");
        values.insert(key, value);
        ++writes;
        co_return;
    }
    QCoro::Task<> remove(const QString &key) override
    {
        if (failWrites)
            throw std::runtime_error("settings not writable");
        values.remove(key);
        co_return;
    }
    QCoro::Task<> setAccountString(const QString &account, const QString &key, const QString &value) override
    {
        if (failWrites)
            throw std::runtime_error("settings not writable");
        accountValues[account].insert(key, value);
        ++writes;
        co_return;
    }

    QHash<QString, QString> values;
    QHash<QString, QHash<QString, QString>> accountValues;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;
};

// The settings store of the application (created on first use).
SettingsAccess &settingsAccessProvider();

} // namespace nolu
