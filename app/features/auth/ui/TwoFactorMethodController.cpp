/*
 * Keeps the sign-in details passed to open() together with the chosen delivery method, and packs
 * them into one map for the code screen. Missing details stay distinct from empty text all the way
 * through.
 */
#include "features/auth/ui/TwoFactorMethodController.h"

namespace nolu {

namespace {
// QML null and undefined both become nullopt, while an empty string stays a present value.
std::optional<QString> textOrNone(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

// Reverses textOrNone: nullopt becomes an invalid QVariant, which textOrNone would read as nullopt
// again.
QVariant orNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
} // namespace

void TwoFactorMethodController::open(const QVariant &pendingToken, const QVariant &email, const QVariant &phone,
                                     bool isSetup)
{
    m_pendingToken = textOrNone(pendingToken);
    m_email = textOrNone(email);
    m_phone = textOrNone(phone);
    m_isSetup = isSetup;
    // Reopening drops an earlier "sms" choice.
    m_selected = QStringLiteral("email");
    Q_EMIT changed();
}

void TwoFactorMethodController::select(const QString &method)
{
    // Reselecting the current method also returns here, so changed() fires only on a real switch.
    if ((method != QLatin1String("email") && method != QLatin1String("sms")) || method == m_selected)
        return;
    m_selected = method;
    Q_EMIT changed();
}

void TwoFactorMethodController::authenticatorTapped()
{
    Q_EMIT snackRequested(kAuthenticatorNotice, 2000);
}

QString TwoFactorMethodController::emailSubtitle() const
{
    // An empty address gets the generic wording, otherwise the sentence would stop after "to".
    if (m_email && !m_email->isEmpty())
        return QStringLiteral("Send 6-digit OTP code to ") + *m_email;
    return QStringLiteral("Send 6-digit OTP code to your registered email");
}

QString TwoFactorMethodController::smsSubtitle() const
{
    if (m_phone && !m_phone->isEmpty())
        return QStringLiteral("Send 6-digit OTP code to ") + *m_phone;
    return QStringLiteral("Send 6-digit OTP code to your registered mobile");
}

QVariantMap TwoFactorMethodController::codeScreenArguments() const
{
    return {
        {QStringLiteral("pendingToken"), orNull(m_pendingToken)},
        {QStringLiteral("email"), orNull(m_email)},
        {QStringLiteral("phone"), orNull(m_phone)},
        {QStringLiteral("isSetup"), m_isSetup},
        {QStringLiteral("method"), m_selected},
    };
}

} // namespace nolu
