/*
 * Runs the biometric switch and the PIN dialog on top of the lock service, which holds the stored
 * values. The switch shows a cached flag that is refreshed when the lock reports a change, while
 * the PIN's presence is asked of the lock at each read. Actions are coroutines that may outlive
 * the controller, so they look at a QPointer after an await before touching members. A PIN change
 * expects openPinDialog first, since that records whether a current PIN must be checked.
 */
#include "features/conversations/ui/LockSettingsController.h"

#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcLockSettings, "nolu.locksettings")

namespace nolu {

// The lambdas fetch the shared services when called, not when this struct is built.
LockSettingsDeps LockSettingsDeps::system()
{
    LockSettingsDeps d;
    d.lock = []() -> ChatLockService & { return ChatLockService::instance(); };
    d.gate = []() -> ChatLockGate & { return ChatLockGate::instance(); };
    return d;
}

// One set for the process. The controller copies it on construction, so a change made through this
// reference reaches only controllers made later.
LockSettingsDeps &LockSettingsDeps::current()
{
    static LockSettingsDeps deps = system();
    return deps;
}

LockSettingsController::LockSettingsController(QObject *parent) : LockSettingsController(LockSettingsDeps::current(), parent) {}

// The flag's initial value is read through m_deps, which works because m_deps is declared before
// m_bioEnabled in the class; members are initialised in that order.
LockSettingsController::LockSettingsController(LockSettingsDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_bioEnabled(m_deps.lock().biometricEnabled())
{
    // Must come before the first gate() call below, which would otherwise call an empty
    // std::function and throw.
    if (!m_deps.gate)
        m_ownGate = std::make_shared<ChatLockGate>(m_deps.lock());
    connect(&gate(), &ChatLockGate::pinStateChanged, this, &LockSettingsController::pinStateChanged);
    // The switch and the PIN rows follow the lock, wherever it changed.
    connect(&m_deps.lock(), &ChatLockService::changed, this, [this] {
        // The flag is compared first so that bioChanged goes out only for a real change. The PIN
        // has no cached copy to compare, so pinChanged follows every change of the lock.
        if (m_bioEnabled != m_deps.lock().biometricEnabled()) {
            m_bioEnabled = m_deps.lock().biometricEnabled();
            Q_EMIT bioChanged();
        }
        Q_EMIT pinChanged();
    });
}

ChatLockGate &LockSettingsController::gate() const
{
    return m_ownGate ? *m_ownGate : m_deps.gate();
}

bool LockSettingsController::checkingPin() const
{
    return gate().checkingPin();
}

QString LockSettingsController::pinWait() const
{
    return gate().pinWait();
}

bool LockSettingsController::hasPasscode() const
{
    return m_deps.lock().hasPasscode();
}

// Order decides which text shows: without a PIN set, "123" confirmed as "124" gives the length
// problem, not the mismatch. When `had` is false, `currentOk` is not called and may be empty.
QString LockSettingsController::pinProblem(bool had, const std::function<bool()> &currentOk, const QString &newPin,
                                           const QString &confirm)
{
    if (had && !currentOk())
        return QStringLiteral("Current PIN is incorrect");
    if (newPin.size() < ChatLockService::kPasscodeMinLength)
        return QStringLiteral("PIN must be at least 4 digits");
    if (!ChatLockService::passcodeLengthAllowed(newPin))
        return QStringLiteral("PIN must be at most 8 digits");
    if (newPin != confirm)
        return QStringLiteral("PINs do not match");
    return {};
}

void LockSettingsController::start()
{
    // A second call does nothing, so availability is asked once per controller through here.
    if (m_started)
        return;
    m_started = true;
    async::spawn(checkAvailability(), "LockSettings");
}

QCoro::Task<> LockSettingsController::checkAvailability()
{
    QPointer<LockSettingsController> self(this);
    // Until this answers, checkingBio stays at its initial true, which tells the screen that
    // bioAvailable is not known yet.
    const bool available = co_await m_deps.lock().isBiometricAvailable();
    if (!self)
        co_return;
    m_bioAvailable = available;
    m_checkingBio = false;
    Q_EMIT bioChanged();
}

QCoro::QmlTask LockSettingsController::setBiometric(bool on)
{
    return asQml(setBiometricTask(on));
}

// Turning on needs a PIN and a passed prompt; turning off goes straight to saving. The paths that
// end with the controller alive emit bioChanged even if nothing changed, so a switch the user has
// already flipped reads the kept value again.
QCoro::Task<> LockSettingsController::setBiometricTask(bool on)
{
    QPointer<LockSettingsController> self(this);
    if (on && !m_deps.lock().hasPasscode()) {
        // The prompt alone is no lock: a PIN must back it.
        Q_EMIT bioChanged();
        Q_EMIT notice(QStringLiteral("Set a PIN first to use biometric unlock."), QStringLiteral("error"));
        co_return;
    }
    if (on) {
        const bool passed = co_await m_deps.lock().authenticate();
        if (!self)
            co_return;
        if (!passed) {
            // The switch shows the stored value again.
            Q_EMIT bioChanged();
            Q_EMIT notice(QStringLiteral("Biometric authentication failed. Try again."), QStringLiteral("error"));
            co_return;
        }
    }
    // The error text is carried out of the catch block so that the check of `self` comes before
    // any member is touched, on success and on failure alike.
    QString failure;
    try {
        co_await m_deps.lock().setBiometricEnabled(on);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        m_bioEnabled = on;
    else
        Q_EMIT notice(QStringLiteral("Could not save the setting: ") + failure, QStringLiteral("error"));
    Q_EMIT bioChanged();
}

void LockSettingsController::openPinDialog()
{
    // Taken once when the dialog opens; submitPinTask goes by this value, not by a fresh look at
    // the lock.
    m_had = hasPasscode();
    m_pinError.clear();
    Q_EMIT dialogChanged();
}

void LockSettingsController::clearPinError()
{
    if (m_pinError.isEmpty())
        return;
    m_pinError.clear();
    Q_EMIT dialogChanged();
}

QCoro::QmlTask LockSettingsController::submitPin(const QString &current, const QString &newPin, const QString &confirm)
{
    return asQml(submitPinTask(current, newPin, confirm));
}

// The strings are taken by value because the coroutine still needs them after it has been
// suspended, when a caller's references may be gone.
QCoro::Task<bool> LockSettingsController::submitPinTask(QString current, QString newPin, QString confirm)
{
    QPointer<LockSettingsController> self(this);
    ChatLockService &lock = m_deps.lock();
    // A PIN is only replaced with the current one, counted like every PIN.
    bool currentOk = !m_had;
    if (m_had) {
        // A submit that arrives during a running check is dropped, leaving that check to finish.
        if (gate().checkingPin())
            co_return false;
        // The current PIN is checked before the new one is looked at, so a wrong current PIN is
        // reported even when the new one is too short as well.
        const ChatLockGate::PinAnswer answer = co_await gate().checkPin(current);
        if (!self)
            co_return false;
        using Outcome = ChatLockGate::PinAnswer::Outcome;
        if (answer.outcome == Outcome::Waiting || answer.outcome == Outcome::Busy) {
            // The wait shows through pinWait.
            m_pinError.clear();
            Q_EMIT dialogChanged();
            co_return false;
        }
        currentOk = answer.accepted();
    }
    // The gate has already answered, so the callable only hands over that result and no second
    // attempt is made.
    const QString problem = pinProblem(
        m_had, [currentOk] { return currentOk; }, newPin, confirm);
    if (!problem.isEmpty()) {
        m_pinError = problem;
        Q_EMIT dialogChanged();
        co_return false;
    }
    // Copied before the await: the dialog may be opened again while the PIN is being saved, which
    // rewrites m_had, and the success text must match this submit.
    const bool had = m_had;
    QString failure;
    try {
        co_await lock.setPasscode(newPin);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return false;
    if (!failure.isEmpty()) {
        m_pinError = QStringLiteral("Could not save the PIN: ") + failure;
        Q_EMIT dialogChanged();
        co_return false;
    }
    Q_EMIT pinChanged();
    Q_EMIT notice(had ? QStringLiteral("PIN changed successfully") : QStringLiteral("PIN set successfully"),
                  QStringLiteral("success"));
    co_return true;
}

QCoro::QmlTask LockSettingsController::removePin()
{
    return asQml(removePinTask());
}

QCoro::Task<> LockSettingsController::removePinTask()
{
    QPointer<LockSettingsController> self(this);
    QString failure;
    try {
        co_await m_deps.lock().clearPasscode();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Emitted on failure too; hasPasscode then reads the lock again and shows what is really
    // stored.
    Q_EMIT pinChanged();
    if (failure.isEmpty())
        Q_EMIT notice(QStringLiteral("PIN removed"), QStringLiteral("success"));
    else
        Q_EMIT notice(QStringLiteral("Could not remove the PIN: ") + failure, QStringLiteral("error"));
}

} // namespace nolu
