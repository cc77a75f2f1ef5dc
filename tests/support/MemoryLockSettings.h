#pragma once

// The chat lock's settings in memory; `fail` makes every read throw, as an
// unreadable store would.

#include "core/services/ChatLockService.h"

#include <QHash>
#include <QJsonValue>

#include <stdexcept>

namespace nolu::test {

class MemoryLockSettings : public ChatLockSettings {
public:
    QCoro::Task<std::optional<QJsonValue>> value(QString key) override
    {
        if (fail)
            throw std::runtime_error("unreadable");
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QJsonValue>(*it);
    }
    QCoro::Task<> setValue(QString key, QJsonValue value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QHash<QString, QJsonValue> values;
    bool fail = false;
};

} // namespace nolu::test
