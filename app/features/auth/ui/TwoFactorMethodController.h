#pragma once

// The method choice before the code screen: which card is selected and the
// texts the cards show. The choice goes to the code screen as its channel.

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <optional>

namespace nolu {

class TwoFactorMethodController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(QString emailSubtitle READ emailSubtitle NOTIFY changed)
    Q_PROPERTY(QString smsSubtitle READ smsSubtitle NOTIFY changed)
    Q_PROPERTY(bool isSetup READ isSetup NOTIFY changed)
public:
    static inline const QString kAuthenticatorNotice =
        QStringLiteral("NOLU Authenticator is currently in testing and will be released in the upcoming update!");

    explicit TwoFactorMethodController(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void open(const QVariant &pendingToken, const QVariant &email, const QVariant &phone, bool isSetup);
    // "email" or "sms"; anything else leaves the selection as it is.
    Q_INVOKABLE void select(const QString &method);
    // The authenticator card: a notice, no selection.
    Q_INVOKABLE void authenticatorTapped();
    // What the code screen is built with.
    Q_INVOKABLE QVariantMap codeScreenArguments() const;

    QString selected() const { return m_selected; }
    QString emailSubtitle() const;
    QString smsSubtitle() const;
    bool isSetup() const { return m_isSetup; }

Q_SIGNALS:
    void changed();
    void snackRequested(const QString &message, int durationMs);

private:
    QString m_selected = QStringLiteral("email");
    std::optional<QString> m_pendingToken;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    bool m_isSetup = false;
};

} // namespace nolu
