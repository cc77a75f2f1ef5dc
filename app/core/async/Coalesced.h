#pragma once

// One job at a time, and every ask made while one runs is answered by the
// single run that starts after it: asks that come together share one run,
// and none is answered by a run that began before it was made.

#include "core/async/Async.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace nolu::async {

// Copies share their runs.
class Coalesced {
public:
    using Job = std::function<QCoro::Task<>()>;

    // Runs `job` now, or in the next run when one is under way (that run does
    // the newest asker's job); ends when the run it joined has. `goOn` says
    // whether a further run may still start; a job never throws. Right after
    // this ends, nothing else has run yet: what the job left is its own.
    QCoro::Task<> run(Job job, std::function<bool()> goOn) { return join(m_state, std::move(job), std::move(goOn)); }

    // Ends the waits for a run that will not come (the owner goes).
    void release()
    {
        if (const auto left = std::exchange(m_state->next, nullptr))
            left->finish();
        m_state->nextJob = {};
    }

private:
    struct Round {
        bool done = false;
        detail::Notifier notifier;
        void finish()
        {
            done = true;
            Q_EMIT notifier.finished();
        }
    };
    struct State {
        bool running = false;
        std::shared_ptr<Round> next;
        Job nextJob;
    };

    // The state is shared, so a run under way outlives its owner safely.
    static QCoro::Task<> join(std::shared_ptr<State> s, Job job, std::function<bool()> goOn)
    {
        if (!s->next)
            s->next = std::make_shared<Round>();
        s->nextJob = std::move(job);
        const std::shared_ptr<Round> round = s->next;
        if (!s->running) {
            s->running = true;
            QCoro::Task<> runs = drive(s, std::move(goOn));
            spawn(std::move(runs), "Coalesced");
        }
        if (!round->done)
            co_await qCoro(&round->notifier, &detail::Notifier::finished);
    }

    static QCoro::Task<> drive(std::shared_ptr<State> s, std::function<bool()> goOn)
    {
        while (s->next && s->nextJob && goOn()) {
            const std::shared_ptr<Round> round = std::exchange(s->next, nullptr);
            const Job job = std::exchange(s->nextJob, {});
            co_await runGuarded(job);
            round->finish();
        }
        s->running = false;
        if (const auto left = std::exchange(s->next, nullptr))
            left->finish();
    }

    static QCoro::Task<> runGuarded(const Job &job)
    {
        try {
            co_await job();
        } catch (...) {
            detail::logEscaped("Coalesced", std::current_exception());
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace nolu::async
