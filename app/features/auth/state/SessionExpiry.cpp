#include "features/auth/state/SessionExpiry.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/state/AuthNotifier.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcSessionExpiry, "nolu.auth.expiry")

namespace nolu {

namespace {
// The list marks the session the request came from, and whether it still runs.
bool listsThisSessionEnded(const QJsonObject &envelope)
{
    const QJsonArray devices = envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue &d : devices) {
        const QJsonObject device = d.toObject();
        if (device.value(QStringLiteral("is_current")).toBool() != true)
            continue;
        const QString status = device.value(QStringLiteral("status")).toString();
        return device.value(QStringLiteral("is_active")) == QJsonValue(false) || status == QLatin1String("ended")
               || status == QLatin1String("revoked");
    }
    return false;
}
} // namespace

SessionExpiry::SessionExpiry(ApiClient &api, AuthNotifier &auth, QObject *parent)
    : QObject(parent), m_api(api), m_auth(auth)
{
    // Emitted only for the token signed in now.
    connect(&api, &ApiClient::sessionRejected, this, [this] {
        if (m_auth.authenticated() && !m_checking)
            async::spawn(confirm(TokenStorage::memoryToken()), "SessionExpiry.confirm");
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

QCoro::Task<SessionExpiry::Verdict> SessionExpiry::askSessionList()
{
    try {
        const QJsonObject list = co_await m_api.get(QStringLiteral("/auth/devices"));
        co_return listsThisSessionEnded(list) ? Verdict::Ended : Verdict::Alive;
    } catch (const ApiException &e) {
        co_return e.statusCode() == 401 ? Verdict::Refused : Verdict::Unknown;
    } catch (const std::exception &) {
    }
    co_return Verdict::Unknown;
}

QCoro::Task<> SessionExpiry::confirm(QString token)
{
    const QPointer<SessionExpiry> self(this);
    m_checking = true;
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_checking = false;
    });
    // Meanwhile signed out, or another account in: not this session's business.
    const auto stillThisSession = [self, token] {
        return self && !token.isEmpty() && token == TokenStorage::memoryToken() && self->m_auth.authenticated();
    };
    Verdict verdict = co_await askSessionList();
    if (verdict == Verdict::Refused && stillThisSession()) {
        const std::chrono::milliseconds pause = m_recheckPause;
        co_await async::delay(pause);
        if (!stillThisSession())
            co_return;
        verdict = co_await askSessionList();
    }
    if (!stillThisSession())
        co_return;
    switch (verdict) {
    case Verdict::Alive:
        break; // the refusal was about something else; the session stands
    case Verdict::Ended:
    case Verdict::Refused:
        co_await m_auth.endEndedSession(token);
        break;
    case Verdict::Unknown:
        qCInfo(lcSessionExpiry) << "session refused; the service could not confirm it ended";
        setExpired(true);
        break;
    }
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
