#pragma once

// How the sign-in screens turn a failure into text.

#include "core/api/ApiException.h"

#include <QString>

#include <exception>

namespace nolu {

// The failure's text form with its first "Exception: " removed; an
// ApiException gives "ApiException(<status>): <message>".
inline QString failureText(const std::exception &e)
{
    QString text;
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        text = api->toString();
    else
        text = QString::fromUtf8(e.what());
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

// No answer or no answer in time: the client's side, not the code's fault.
inline bool isNetworkFailure(const ApiException &e)
{
    const QString code = e.errorCode().value_or(QString());
    return code == QLatin1String("NO_INTERNET") || code == QLatin1String("TIMEOUT");
}

} // namespace nolu
