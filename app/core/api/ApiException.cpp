/*
 * Turns a failed request into two texts: a diagnostic one, built once in the constructor, and one
 * for the user, worked out on each call of userMessage(). The user's text comes from the most
 * specific source that has one: field errors, then a known error code, then the HTTP status, with
 * the service's own message or a general sentence as the last resort.
 */
#include "core/api/ApiException.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

namespace nolu {

ApiException::ApiException(QString message, std::optional<QString> errorCode, std::optional<int> statusCode,
                           std::optional<ApiFieldErrors> errors)
    : m_message(std::move(message)), m_errorCode(std::move(errorCode)), m_statusCode(statusCode),
      m_errors(std::move(errors))
{
    // Must follow the initialiser list, since toString() reads m_message and m_statusCode.
    m_what = toString().toUtf8();
}

QString ApiException::toString() const
{
    const QString status = m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null");
    // Both values go into one arg() call, so a "%1" inside the message stays as it is instead of
    // being replaced.
    return QStringLiteral("ApiException(%1): %2").arg(status, m_message);
}

QString ApiException::userMessage() const
{
    if (m_errors && !m_errors->isEmpty()) {
        QStringList texts;
        // A field may hold one string or an array of them. Field names are dropped, so each text
        // has to make sense without its field.
        for (const auto &[field, value] : *m_errors) {
            if (value.isArray()) {
                for (const auto &item : value.toArray()) {
                    if (item.isString() && !item.toString().isEmpty())
                        texts << item.toString();
                }
            } else if (value.isString() && !value.toString().isEmpty()) {
                texts << value.toString();
            }
        }
        // With no usable text, as when every entry is empty or not a string, the error code is
        // tried next.
        if (!texts.isEmpty())
            return texts.join(QLatin1Char('\n'));
    }

    static const QHash<QString, QString> byCode{
        {QStringLiteral("NO_INTERNET"), QStringLiteral("No internet connection.")},
        {QStringLiteral("TIMEOUT"), QStringLiteral("Request timed out. Please try again.")},
        {QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Incorrect username or password.")},
        {QStringLiteral("USERNAME_TAKEN"), QStringLiteral("That username is already taken.")},
        {QStringLiteral("EMAIL_TAKEN"), QStringLiteral("An account with this email already exists.")},
        {QStringLiteral("PHONE_TAKEN"), QStringLiteral("An account with this phone number already exists.")},
        {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("No account found with those details.")},
        {QStringLiteral("ACCOUNT_SUSPENDED"), QStringLiteral("Your account has been suspended. Contact support.")},
        {QStringLiteral("RATE_LIMIT_EXCEEDED"), QStringLiteral("Too many attempts. Please wait a moment.")},
    };
    // Checked before the status so that INVALID_CREDENTIALS sent with a 401 reads "Incorrect
    // username or password." and not as an expired session. Codes without an entry, such as
    // TOO_LARGE, go on to the status.
    if (m_errorCode) {
        const auto it = byCode.constFind(*m_errorCode);
        if (it != byCode.constEnd())
            return *it;
    }

    auto messageOr = [this](const char *fallback) {
        return m_message.isEmpty() ? QString::fromUtf8(fallback) : m_message;
    };
    // A missing status becomes -1, which matches no case and so takes the default.
    switch (m_statusCode.value_or(-1)) {
    case 400: return messageOr("Invalid request.");
    case 401: return QStringLiteral("Your session has expired. Please log in again.");
    case 403: return QStringLiteral("You don't have permission to do this.");
    case 404: return QStringLiteral("Not found.");
    case 409: return messageOr("A conflict occurred.");
    case 422: return messageOr("Please check your input.");
    case 429: return QStringLiteral("Too many requests. Please wait a moment.");
    case 500:
    case 502:
    case 503: return QStringLiteral("Server error. Please try again shortly.");
    default: return messageOr("Something went wrong. Please try again.");
    }
}

} // namespace nolu
