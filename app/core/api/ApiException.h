#pragma once

// The one failure type of every ApiClient call.

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <optional>

namespace nolu {

// Field name to a text or a list of texts, in the order the server sent them.
using ApiFieldErrors = QList<QPair<QString, QJsonValue>>;

class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<QString> errorCode = std::nullopt,
                          std::optional<int> statusCode = std::nullopt,
                          std::optional<ApiFieldErrors> errors = std::nullopt);

    const QString &message() const { return m_message; }
    const std::optional<QString> &errorCode() const { return m_errorCode; }
    const std::optional<int> &statusCode() const { return m_statusCode; }
    const std::optional<ApiFieldErrors> &errors() const { return m_errors; }

    // "ApiException(<status or null>): <message>"
    QString toString() const;
    // The text screens show.
    QString userMessage() const;

    // A request that got no answer (a time-out, a closed connection, a
    // cancel) after it had gone out: the service may have acted on it.
    bool wentOutUnanswered() const { return m_wentOut; }
    ApiException &markWentOut()
    {
        m_wentOut = true;
        return *this;
    }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<QString> m_errorCode;
    std::optional<int> m_statusCode;
    std::optional<ApiFieldErrors> m_errors;
    QByteArray m_what;
    bool m_wentOut = false;
};

} // namespace nolu
