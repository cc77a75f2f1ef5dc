#pragma once

// The change of the account's e-mail: the new address (step 1), then the
// four-digit code sent to the current address (step 2), with a 60 s resend
// cooldown. A verification already under way is never doubled.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>

namespace nolu {

class ChangeEmailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int cooldown READ cooldown NOTIFY changed)
    Q_PROPERTY(QStringList boxes READ boxes NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // Milliseconds per cooldown tick (tests shorten it).
    Q_PROPERTY(int tickMs READ tickMs WRITE setTickMs NOTIFY changed)

public:
    static inline const QString kEmailRequired = QStringLiteral("Email is required");
    static inline const QString kEmailInvalid = QStringLiteral("Enter a valid email");
    static inline const QString kCodeIncomplete = QStringLiteral("Enter the complete 4-digit code");
    static inline const QString kUpdated = QStringLiteral("Email updated successfully!");

    explicit ChangeEmailController(QObject *parent = nullptr);

    // The check run on "Send Verification Code": empty when valid.
    static QString checkAddress(const QString &text);
    // A failure's text as the screen shows it: the first "Exception: " removed.
    static QString shownError(const QString &text);

    int step() const { return m_step; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    int cooldown() const { return m_cooldown; }
    QStringList boxes() const { return m_boxes; }
    QString address() const { return m_address; }
    void setAddress(const QString &a);
    int tickMs() const { return m_tickMs; }
    void setTickMs(int ms);
    QString otpValue() const;

    // Step 1's button. The check's message goes to errorText.
    Q_INVOKABLE void requestOtp();
    Q_INVOKABLE void resend();
    // A box's text changed (i = 0..3); the focus to take is signalled.
    Q_INVOKABLE void boxEdited(int index, const QString &text);
    Q_INVOKABLE void pasteOtp();
    Q_INVOKABLE void verifyOtp();
    Q_INVOKABLE void changeAddress();

    QCoro::Task<> sendAddress(QString address);
    QCoro::Task<> verifyTask(QString code);

Q_SIGNALS:
    void changed();
    void addressChanged();
    // -1: remove the focus from the boxes.
    void focusBox(int index);
    // The code was accepted: the screen closes.
    void done();

private:
    void applyBoxes(const QStringList &boxes, int focus, bool complete);
    void startCooldown();
    void tick();
    void setError(const QString &text);

    int m_step = 1;
    bool m_loading = false;
    bool m_verifying = false;
    QString m_error;
    int m_cooldown = 0;
    int m_tickMs = 1000;
    QTimer m_timer;
    QStringList m_boxes{QString(), QString(), QString(), QString()};
    QString m_address;
};

} // namespace nolu
