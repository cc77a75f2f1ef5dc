#pragma once

// The lock settings' behaviour: the biometric switch (turned on only after a
// passed prompt) and the chat PIN (set, change, remove) with its checks.

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace nolu {

class ChatLockGate;
class ChatLockService;

struct LockSettingsDeps {
    std::function<ChatLockService &()> lock;
    // Checks the current PIN, counting the attempt; without one, a gate over `lock`.
    std::function<ChatLockGate &()> gate;

    static LockSettingsDeps system();
    static LockSettingsDeps &current();
};

class LockSettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool bioEnabled READ bioEnabled NOTIFY bioChanged)
    Q_PROPERTY(bool bioAvailable READ bioAvailable NOTIFY bioChanged)
    Q_PROPERTY(bool checkingBio READ checkingBio NOTIFY bioChanged)
    Q_PROPERTY(bool hasPasscode READ hasPasscode NOTIFY pinChanged)
    Q_PROPERTY(bool dialogHad READ dialogHad NOTIFY dialogChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY dialogChanged)
    // The current PIN is being checked; the wait before the next try.
    Q_PROPERTY(bool checkingPin READ checkingPin NOTIFY pinStateChanged)
    Q_PROPERTY(QString pinWait READ pinWait NOTIFY pinStateChanged)

public:
    explicit LockSettingsController(QObject *parent = nullptr);
    LockSettingsController(LockSettingsDeps deps, QObject *parent = nullptr);

    bool bioEnabled() const { return m_bioEnabled; }
    bool bioAvailable() const { return m_bioAvailable; }
    bool checkingBio() const { return m_checkingBio; }
    bool hasPasscode() const;
    bool dialogHad() const { return m_had; }
    QString pinError() const { return m_pinError; }
    bool checkingPin() const;
    QString pinWait() const;

    // The first failing check of a PIN change, in the order the dialog asks
    // them; empty when the change may be stored. `currentOk` is only asked
    // when a PIN was set.
    static QString pinProblem(bool had, const std::function<bool()> &currentOk, const QString &newPin,
                              const QString &confirm);

    Q_INVOKABLE void start();
    QCoro::Task<> checkAvailability();

    Q_INVOKABLE QCoro::QmlTask setBiometric(bool on);
    QCoro::Task<> setBiometricTask(bool on);

    // Opens the PIN dialog's state: whether a PIN is set now, no error.
    Q_INVOKABLE void openPinDialog();
    Q_INVOKABLE void clearPinError();
    // Resolves to true when the PIN was stored and the dialog closes.
    Q_INVOKABLE QCoro::QmlTask submitPin(const QString &current, const QString &newPin, const QString &confirm);
    QCoro::Task<bool> submitPinTask(QString current, QString newPin, QString confirm);
    Q_INVOKABLE QCoro::QmlTask removePin();
    QCoro::Task<> removePinTask();

Q_SIGNALS:
    void bioChanged();
    void pinChanged();
    void dialogChanged();
    void pinStateChanged();
    void notice(const QString &text, const QString &kind);

private:
    ChatLockGate &gate() const;

    LockSettingsDeps m_deps;
    std::shared_ptr<ChatLockGate> m_ownGate;
    bool m_bioEnabled = false;
    bool m_bioAvailable = false;
    bool m_checkingBio = true;
    bool m_started = false;
    bool m_had = false;
    QString m_pinError;
};

} // namespace nolu
