#pragma once

// A C++ task handed to QML, which awaits it through QCoro's QmlTask: the
// task's value as a QVariant, an empty one for a task without a value.
// Tasks start at once, so an invokable may pass a member task of `this`
// straight in; what runs after its first wait checks its own object.

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QVariant>

#include <type_traits>
#include <utility>

namespace nolu {

template <typename T> QCoro::QmlTask asQml(QCoro::Task<T> task)
{
    return [](QCoro::Task<T> t) -> QCoro::Task<QVariant> {
        if constexpr (std::is_void_v<T>) {
            co_await t;
            co_return QVariant();
        } else {
            co_return QVariant::fromValue(co_await t);
        }
    }(std::move(task));
}

} // namespace nolu
