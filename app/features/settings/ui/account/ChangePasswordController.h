#pragma once

// The change of the account's password: three fields checked on submit, one
// request, the result shown on the screen, which stays open.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

namespace nolu {

class ChangePasswordController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString successText READ successText NOTIFY changed)
    Q_PROPERTY(QString currentError READ currentError NOTIFY changed)
    Q_PROPERTY(QString newError READ newError NOTIFY changed)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)

public:
    static inline const QString kEnterCurrent = QStringLiteral("Enter your current password");
    static inline const QString kTooShort = QStringLiteral("At least 8 characters required");
    static inline const QString kMismatch = QStringLiteral("Passwords do not match");
    static inline const QString kChanged = QStringLiteral("Password changed successfully!");
    static inline const QString kFailed = QStringLiteral("Failed to change password. Please try again.");

    struct Checks {
        QString current;
        QString next;
        QString confirm;
        bool ok() const { return current.isEmpty() && next.isEmpty() && confirm.isEmpty(); }
    };
    static Checks check(const QString &current, const QString &next, const QString &confirm);

    explicit ChangePasswordController(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QString successText() const { return m_success; }
    QString currentError() const { return m_checks.current; }
    QString newError() const { return m_checks.next; }
    QString confirmError() const { return m_checks.confirm; }

    Q_INVOKABLE void submit(const QString &current, const QString &next, const QString &confirm);
    // A field changed: the errors of fields that are now right go.
    Q_INVOKABLE void edited(const QString &current, const QString &next, const QString &confirm);
    QCoro::Task<> submitTask(QString current, QString next);

Q_SIGNALS:
    void changed();
    // The change was accepted: the screen empties its three fields.
    void clearFields();

private:
    bool m_loading = false;
    QString m_error;
    QString m_success;
    Checks m_checks;
};

} // namespace nolu
