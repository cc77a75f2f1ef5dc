/*
 * Validates the three password fields, sends the change as one POST and publishes the outcome
 * through properties that share one change signal. A submit stores its check results and goes on
 * to the request only when none of them holds an error. The request coroutine owns the loading
 * flag and the result texts, while edits touch nothing but the field errors.
 */
#include "features/settings/ui/account/ChangePasswordController.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"

#include <QJsonObject>
#include <QPointer>

namespace nolu {

ChangePasswordController::ChangePasswordController(QObject *parent) : QObject(parent) {}

ChangePasswordController::Checks ChangePasswordController::check(const QString &current, const QString &next,
                                                                 const QString &confirm)
{
    Checks c;
    if (current.isEmpty())
        c.current = kEnterCurrent;
    if (next.size() < 8)
        c.next = kTooShort;
    if (confirm != next)
        c.confirm = kMismatch;
    return c;
}

void ChangePasswordController::submit(const QString &current, const QString &next, const QString &confirm)
{
    // submitTask sets m_loading before its first suspension, so a second submit during the request
    // ends here.
    if (m_loading)
        return;
    m_checks = check(current, next, confirm);
    Q_EMIT changed();
    if (!m_checks.ok())
        return;
    async::spawn(submitTask(current, next), "ChangePasswordController::submit");
}

void ChangePasswordController::edited(const QString &current, const QString &next, const QString &confirm)
{
    // Checks still run on submit; an error shown goes once its field is right.
    const Checks now = check(current, next, confirm);
    bool cleared = false;
    // The pairs hold pointers, so clear() below acts on m_checks itself.
    for (auto [shown, fresh] : {std::pair{&m_checks.current, &now.current}, std::pair{&m_checks.next, &now.next},
                                std::pair{&m_checks.confirm, &now.confirm}}) {
        // Errors are only removed here, not added or reworded. Correcting the new password until
        // it equals the confirmation also clears the mismatch error.
        if (!shown->isEmpty() && fresh->isEmpty()) {
            shown->clear();
            cleared = true;
        }
    }
    if (cleared)
        Q_EMIT changed();
}

// The passwords are taken by value because the coroutine outlives the references given to
// submit().
QCoro::Task<> ChangePasswordController::submitTask(QString current, QString next)
{
    QPointer<ChangePasswordController> self(this);
    m_loading = true;
    m_error.clear();
    m_success.clear();
    Q_EMIT changed();
    // The outcome is kept in locals, since the members may be gone once the request returns.
    QString failure;
    bool failed = false;
    try {
        // Sent exactly as typed; the client logs only verb, path and status.
        QJsonObject body{{QStringLiteral("current_password"), current}, {QStringLiteral("new_password"), next}};
        co_await apiClientProvider().post(QStringLiteral("/users/me/change-password"), std::move(body));
    } catch (const ApiException &e) {
        failed = true;
        failure = e.userMessage();
    } catch (const std::exception &) {
        failed = true;
        failure = kFailed;
    }
    if (!self)
        co_return;
    m_loading = false;
    if (failed) {
        m_error = failure;
    } else {
        m_success = kChanged;
        Q_EMIT clearFields();
    }
    Q_EMIT changed();
}

} // namespace nolu
