#include "features/auth/state/SessionExpiry.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/di/Container.h"
#include "features/auth/state/AuthNotifier.h"

namespace nolu {

SessionExpiry::SessionExpiry(ApiClient &api, AuthNotifier &auth, QObject *parent) : QObject(parent), m_auth(auth)
{
    connect(&api, &ApiClient::sessionRejected, this, [this] {
        if (m_auth.authenticated())
            setExpired(true);
    });
    connect(&api, &ApiClient::sessionAccepted, this, [this] { setExpired(false); });
    // Signed out (or in again): nothing left to tell.
    connect(&auth, &AuthNotifier::stateChanged, this, [this] {
        if (!m_auth.authenticated())
            setExpired(false);
    });
}

SessionExpiry *SessionExpiry::create(QQmlEngine *, QJSEngine *)
{
    auto *expiry = &sessionExpiryProvider();
    QQmlEngine::setObjectOwnership(expiry, QQmlEngine::CppOwnership);
    return expiry;
}

QString SessionExpiry::message() const
{
    return QStringLiteral("Your session has expired. Please log in again.");
}

void SessionExpiry::setExpired(bool expired)
{
    if (expired == m_expired)
        return;
    m_expired = expired;
    Q_EMIT expiredChanged();
}

void SessionExpiry::signInAgain()
{
    async::spawn(m_auth.logout(), "SessionExpiry.signInAgain");
}

SessionExpiry &sessionExpiryProvider()
{
    return Container::instance().resolve<SessionExpiry>(
        [] { return std::make_unique<SessionExpiry>(apiClientProvider(), authProvider()); });
}

} // namespace nolu
