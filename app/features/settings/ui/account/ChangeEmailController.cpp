/*
 * Drives a two-step form: a new address is checked and sent, then a code typed or pasted into
 * boxes is verified. The form moves to step 2 and starts the resend countdown only when the send
 * succeeds. Edits and pastes both pass through applyBoxes(), which starts the verification itself
 * once the code is complete. The two coroutines share m_loading and m_error, while m_verifying
 * keeps a second verification out; success ends with a notice and the done signal.
 */
#include "features/settings/ui/account/ChangeEmailController.h"

#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/settings/ui/account/CodeBoxes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

namespace nolu {

namespace {
// The failure's own text form (an ApiException's is "ApiException(<status>): <message>").
QString failureText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

ChangeEmailController::ChangeEmailController(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(m_tickMs);
    connect(&m_timer, &QTimer::timeout, this, &ChangeEmailController::tick);
}

QString ChangeEmailController::checkAddress(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return kEmailRequired;
    // Requires text before the @ and, after it, a dot with text on both sides, so "name@host" is
    // refused for want of a dot.
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    if (!pattern.match(address).hasMatch())
        return kEmailInvalid;
    return {};
}

QString ChangeEmailController::shownError(const QString &text)
{
    QString shown = text;
    // The marker is 11 characters long. "Exception: timed out" becomes "timed out", while
    // "ApiException(400): bad" does not contain it and stays whole.
    const int at = shown.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        shown.remove(at, 11);
    return shown;
}

void ChangeEmailController::setAddress(const QString &a)
{
    if (a == m_address)
        return;
    m_address = a;
    Q_EMIT addressChanged();
}

void ChangeEmailController::setTickMs(int ms)
{
    m_tickMs = ms;
    m_timer.setInterval(ms);
    Q_EMIT changed();
}

QString ChangeEmailController::otpValue() const
{
    return codeboxes::joined(m_boxes);
}

void ChangeEmailController::setError(const QString &text)
{
    m_error = text;
    Q_EMIT changed();
}

void ChangeEmailController::requestOtp()
{
    if (m_loading)
        return;
    const QString problem = checkAddress(m_address);
    if (!problem.isEmpty()) {
        setError(problem);
        return;
    }
    // The task runs up to its first suspension inside this call, so m_loading is already set when
    // a second press arrives.
    async::spawn(sendAddress(m_address.trimmed()), "ChangeEmailController::requestOtp");
}

void ChangeEmailController::resend()
{
    if (m_loading)
        return;
    m_error.clear();
    // The boxes are emptied before the request, so they stay blank even when the resend fails.
    m_boxes = QStringList{QString(), QString(), QString(), QString()};
    Q_EMIT changed();
    // Checked when it was first sent.
    async::spawn(sendAddress(m_address.trimmed()), "ChangeEmailController::resend");
}

QCoro::Task<> ChangeEmailController::sendAddress(QString address)
{
    QPointer<ChangeEmailController> self(this);
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    QString failure;
    try {
        co_await authRepositoryProvider().requestEmailChange(address);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    // The screen may have closed during the request; members are out of reach once the guard is
    // null.
    if (!self)
        co_return;
    m_loading = false;
    if (failure.isEmpty()) {
        // A failure leaves the step as it was: a first send stays on step 1, a resend on step 2,
        // and the countdown is not restarted.
        startCooldown();
        m_step = 2;
    } else {
        m_error = shownError(failure);
    }
    Q_EMIT changed();
}

void ChangeEmailController::startCooldown()
{
    // Counted in ticks, so at the default 1000 ms this is one minute. Starting a timer that
    // already runs begins its interval again.
    m_cooldown = 60;
    m_timer.start();
    Q_EMIT changed();
}

void ChangeEmailController::tick()
{
    if (m_cooldown <= 0) {
        m_timer.stop();
        return;
    }
    --m_cooldown;
    // Stopping on the step from 1 to 0 spares an idle timeout; changed is still emitted so that
    // the screen sees the 0.
    if (m_cooldown == 0)
        m_timer.stop();
    Q_EMIT changed();
}

void ChangeEmailController::applyBoxes(const QStringList &boxes, int focus, bool complete)
{
    // The boxes must be stored first, because verifyOtp() reads the code back from them through
    // otpValue().
    m_boxes = boxes;
    Q_EMIT changed();
    if (complete) {
        Q_EMIT focusBox(-1);
        verifyOtp();
    } else if (focus >= 0) {
        Q_EMIT focusBox(focus);
    }
}

void ChangeEmailController::boxEdited(int index, const QString &text)
{
    // A text equal to the stored one is dropped, so a field that echoes the value it was just
    // given starts no second edit or verification.
    if (index < 0 || index >= codeboxes::kBoxes || m_boxes.value(index) == text)
        return;
    const auto out = codeboxes::edit(m_boxes, index, text);
    const QString before = m_error;
    applyBoxes(out.boxes, out.focus, out.complete);
    // Typing clears the error, unless the verification just started set a new one.
    if (!m_error.isEmpty() && m_error == before)
        setError(QString());
}

void ChangeEmailController::pasteOtp()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const auto out = codeboxes::paste(m_boxes, clipboard->text());
    // With neither a box to focus nor a complete code, the boxes and the shown error stay
    // untouched.
    if (out.focus < 0 && !out.complete)
        return;
    const QString before = m_error;
    applyBoxes(out.boxes, out.focus, out.complete);
    if (!m_error.isEmpty() && m_error == before)
        setError(QString());
}

void ChangeEmailController::verifyOtp()
{
    // One verification at a time: a second one could burn the service's attempts.
    if (m_verifying)
        return;
    const QString code = otpValue();
    if (code.size() < codeboxes::kBoxes) {
        setError(kCodeIncomplete);
        return;
    }
    async::spawn(verifyTask(code), "ChangeEmailController::verifyOtp");
}

QCoro::Task<> ChangeEmailController::verifyTask(QString code)
{
    QPointer<ChangeEmailController> self(this);
    // Set before the first co_await, so a further edit or press during the request finds it and is
    // turned away by verifyOtp().
    m_verifying = true;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    QString failure;
    try {
        co_await authRepositoryProvider().verifyEmailChange(code);
        // The success path below is reached only when both calls return without throwing.
        co_await authProvider().checkAuth();
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    m_verifying = false;
    if (!failure.isEmpty()) {
        m_loading = false;
        m_error = shownError(failure);
        Q_EMIT changed();
        co_return;
    }
    // m_loading stays true on this path, so requestOtp() and resend() keep refusing after the code
    // was accepted.
    m_timer.stop();
    SnackBarSpec notice;
    notice.message = kUpdated;
    notice.durationMs = 4000;
    notice.icon = QStringLiteral("check_circle");
    notice.kind = QStringLiteral("success");
    notice.background = noluThemeProvider().success();
    notice.textColor = noluThemeProvider().onPrimary();
    snackBarHostProvider().show(notice);
    Q_EMIT done();
}

void ChangeEmailController::changeAddress()
{
    // The address, the boxes and a running countdown are kept, so the user edits the earlier
    // address instead of typing it anew.
    m_step = 1;
    m_error.clear();
    Q_EMIT changed();
}

} // namespace nolu
