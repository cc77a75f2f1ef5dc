#include "core/services/SignOutSteps.h"

#include "core/async/Async.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSignOut, "nolu.signout")

namespace nolu {

SignOutSteps &SignOutSteps::instance()
{
    static SignOutSteps steps;
    return steps;
}

void SignOutSteps::add(QObject *owner, const QString &name, Step step)
{
    remove(name);
    m_steps.append({QPointer<QObject>(owner), name, std::move(step)});
}

void SignOutSteps::remove(const QString &name)
{
    m_steps.removeIf([&](const Entry &e) { return e.name == name; });
}

QStringList SignOutSteps::names() const
{
    QStringList out;
    for (const Entry &e : m_steps)
        if (e.owner)
            out << e.name;
    return out;
}

QCoro::Task<> SignOutSteps::run(std::chrono::milliseconds limit)
{
    // A copy: a step may add or remove steps while it runs.
    const QList<Entry> steps = m_steps;
    for (const Entry &e : steps) {
        if (!e.owner || !e.step)
            continue;
        try {
            QCoro::Task<> task = e.step();
            co_await async::withTimeout(std::move(task), limit);
        } catch (const async::TimeoutError &) {
            qCWarning(lcSignOut).noquote() << e.name << "did not finish before sign-out";
        } catch (const std::exception &ex) {
            qCWarning(lcSignOut).noquote() << e.name << "failed before sign-out:" << ex.what();
        }
    }
}

} // namespace nolu
