#pragma once

// What must happen while the session is still valid, before sign-out revokes
// it: telling the service "offline", ending a running call. Steps run in the
// order they were added, each bounded by a time limit, so a hung step never
// keeps the user signed in.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace nolu {

class SignOutSteps {
public:
    using Step = std::function<QCoro::Task<>()>;
    static constexpr std::chrono::milliseconds kStepLimit{3000};

    static SignOutSteps &instance();

    // `step` runs while `owner` lives; adding under a name again replaces it.
    void add(QObject *owner, const QString &name, Step step);
    void remove(const QString &name);
    // Runs every step once; failures and time-outs are logged, never thrown.
    QCoro::Task<> run(std::chrono::milliseconds limit = kStepLimit);
    QStringList names() const;

private:
    struct Entry {
        QPointer<QObject> owner;
        QString name;
        Step step;
    };
    QList<Entry> m_steps;
};

} // namespace nolu
