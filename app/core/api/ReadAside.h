#pragma once

// What a caller needs of an API answer, read on the thread pool when the
// answer is large: Qt's JSON parser takes about 300 ms for a 10 MB page on
// a text with escapes, and the page's reading into models and the freeing
// of its document cost as much again.

#include "core/api/ApiClient.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace nolu::api {

// Answers of this size or more are read aside.
inline constexpr qsizetype kParseAsideBytes = 512 * 1024;

// `read` of the envelope of `answer`: on the calling thread for a small
// answer; for a large one the parse, `read` and the freeing of the parsed
// document run together on the thread pool. A failure, of the envelope or
// of `read`, comes back as it was thrown (the pool would wrap it).
template <typename Read>
QCoro::Task<std::invoke_result_t<Read &, const QJsonObject &>> readAside(ApiAnswer answer, Read read)
{
    using Value = std::invoke_result_t<Read &, const QJsonObject &>;
    if (answer.body.size() < kParseAsideBytes)
        co_return read(ApiClient::envelope(answer));
    struct Parsed {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    // A named future: GCC 12 mishandles temporaries built inside a co_await expression.
    QFuture<Parsed> parsing = QtConcurrent::run([answer = std::move(answer), read = std::move(read)]() mutable {
        Parsed p;
        try {
            p.value.emplace(read(ApiClient::envelope(answer)));
        } catch (...) {
            p.error = std::current_exception();
        }
        answer.body.clear(); // the body goes with the task, off this thread
        return p;
    });
    Parsed parsed = co_await parsing;
    if (parsed.error)
        std::rethrow_exception(parsed.error);
    co_return std::move(*parsed.value);
}

} // namespace nolu::api
