#pragma once

// The second-factor code screen's behaviour: sending a code by e-mail or SMS,
// the resend countdown, the six code boxes (typing, spreading, paste), the
// verification with its attempt counter, and where the screen goes next.
// The QML page only draws it and forwards navigation and snack-bar signals.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

namespace nolu {

class TwoFactorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString channel READ channel NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY changed)
    Q_PROPERTY(int attemptsLeft READ attemptsLeft NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QStringList boxes READ boxes NOTIFY boxesChanged)
    Q_PROPERTY(bool isSetup READ isSetup NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
    Q_PROPERTY(bool showChannelSelector READ showChannelSelector NOTIFY changed)
    Q_PROPERTY(QString resendLabel READ resendLabel NOTIFY changed)
public:
    static constexpr int kBoxCount = 6;
    static constexpr int kAttempts = 5;
    static constexpr int kDefaultCooldown = 60;
    static constexpr int kCooldownAfterRefusal = 30;

    explicit TwoFactorController(QObject *parent = nullptr);
    ~TwoFactorController() override;

    // Takes the screen's parameters once and runs the opening: picks the
    // channel, requests a code when no sign-in is pending, starts the countdown.
    // The pending token stays inside; it is never readable from QML.
    // `method` is the method screen's choice ("email" or "sms"); empty when
    // the screen was opened another way.
    Q_INVOKABLE void open(const QVariant &pendingToken, const QVariant &email, const QVariant &phone, bool isSetup,
                          const QString &method = QString());

    // Requests a code through `channel` ("email" or "sms"); ignored while one
    // is being sent.
    Q_INVOKABLE void sendOtp(const QString &channel);
    // The resend button: a new code, empty boxes, five attempts again.
    Q_INVOKABLE void resend();
    // Box `index` now holds `text` (what the user typed or pasted into it).
    Q_INVOKABLE void boxEdited(int index, const QString &text);
    // "Paste Code": reads the clipboard through the injected reader.
    Q_INVOKABLE void pasteFromClipboard();
    void paste(const QString &text);
    // Ignored while a verification runs.
    Q_INVOKABLE void verify();
    // The extras for "Choose another verification method".
    Q_INVOKABLE QVariantMap methodScreenExtras() const;

    QString channel() const { return m_channel; }
    bool sending() const { return m_sending; }
    bool verifying() const { return m_verifying; }
    int cooldown() const { return m_cooldown; }
    int attemptsLeft() const { return m_attempts; }
    QString errorText() const { return m_error; }
    QStringList boxes() const { return m_boxes; }
    bool isSetup() const { return m_isSetup; }
    QString email() const { return m_email.value_or(QString()); }
    QString phone() const { return m_phone.value_or(QString()); }
    QString otpValue() const { return m_boxes.join(QString()); }
    QString title() const;
    QString instruction() const;
    bool showChannelSelector() const;
    QString resendLabel() const;
    bool hasPendingToken() const { return m_pendingToken.has_value(); }

    // Injection points: the countdown tick, the wait before "/login", the clipboard.
    void setTickIntervalMs(int ms) { m_tick.setInterval(ms); }
    void setLoginDelayMs(int ms) { m_loginDelayMs = ms; }
    void setClipboardReader(std::function<QString()> reader) { m_clipboard = std::move(reader); }

    // The running operations, for tests to await.
    QCoro::Task<> sendOtpTask(QString channel);
    QCoro::Task<> verifyTask();

Q_SIGNALS:
    void changed();
    void boxesChanged();
    // Where the page goes: replace the stack, close this page.
    void goRequested(const QString &location);
    void closeRequested();
    void snackRequested(const QString &message, int durationMs, bool success);
    // Focus box `index`; -1 drops the keyboard focus.
    void focusRequested(int index);

private:
    void startResendTimer(int seconds = kDefaultCooldown);
    void onTick();
    void setError(const QString &text);
    void codeMayBeComplete();
    void setBoxes(const QStringList &boxes);

    std::optional<QString> m_pendingToken;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    bool m_isSetup = false;
    bool m_opened = false;

    QString m_channel = QStringLiteral("sms");
    bool m_sending = false;
    bool m_verifying = false;
    int m_cooldown = kDefaultCooldown;
    int m_attempts = kAttempts;
    QString m_error;
    QStringList m_boxes;
    QTimer m_tick;
    int m_loginDelayMs = 2000;
    std::function<QString()> m_clipboard;
};

} // namespace nolu
