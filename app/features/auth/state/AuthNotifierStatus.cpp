#include "features/auth/state/AuthNotifierStatus.h"

#include "core/async/Async.h"
#include "features/auth/state/AuthNotifier.h"

namespace nolu {

AuthNotifierStatus::AuthNotifierStatus(AuthNotifier &notifier, QObject *parent) : AuthStatus(parent), m_notifier(notifier)
{
    connect(&m_notifier, &AuthNotifier::stateChanged, this, &AuthStatus::stateChanged);
}

AuthKind AuthNotifierStatus::kind() const
{
    switch (m_notifier.kind()) {
    case AuthNotifier::Kind::Initial:
        return AuthKind::Initial;
    case AuthNotifier::Kind::Loading:
        return AuthKind::Loading;
    case AuthNotifier::Kind::Unauthenticated:
        return AuthKind::Unauthenticated;
    case AuthNotifier::Kind::Authenticated:
        return AuthKind::Authenticated;
    case AuthNotifier::Kind::Error:
        return AuthKind::Error;
    case AuthNotifier::Kind::Requires2FA:
        return AuthKind::Requires2FA;
    }
    return AuthKind::Initial;
}

QString AuthNotifierStatus::userId() const
{
    const auto user = userOf(m_notifier.state());
    return user ? user->id : QString();
}

void AuthNotifierStatus::checkAuth()
{
    async::spawn(m_notifier.checkAuth(), "AuthNotifier.checkAuth");
}

} // namespace nolu
