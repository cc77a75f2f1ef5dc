#include "features/auth/state/AuthNotifier.h"

#include "core/services/SignOutSteps.h"

#include "core/api/ApiClient.h"
#include "core/database/LocalDb.h"
#include "core/services/AccountSession.h"
#include "core/di/Container.h"
#include "core/services/notifications/PushTokenSource.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAuth, "nolu.auth")

namespace nolu {

namespace {
std::optional<UserModel> userFromJsonText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    try {
        return UserModel::fromJson(doc.object());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QJsonObject deviceTokenBody(const QString &token)
{
    return QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("platform"), QStringLiteral("android")}};
}

QString jsonText(const UserModel &user)
{
    return QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact));
}
} // namespace

UserModel AuthNotifier::placeholderUser(const QString &storedId)
{
    UserModel u;
    u.id = storedId.isEmpty() ? QStringLiteral("user") : storedId;
    u.displayName = QStringLiteral("NOLU User");
    return u;
}

AuthNotifier::AuthNotifier(AuthRepository &repository, TokenStorage storage, ApiClient &api, PushTokenSource &push,
                           QObject *parent)
    : QObject(parent), m_repository(repository), m_storage(std::move(storage)), m_api(api), m_push(push),
      m_cacheOwnerCheck([](QString id) { return account::enter(std::move(id)); }),
      m_accountLeave([] { account::leave(); })
{
    // From memory only: the entry point filled it, and nothing may wait here.
    if (const auto cached = userFromJsonText(TokenStorage::memoryUserJson()))
        m_state = AuthAuthenticated{*cached};
    else if (!TokenStorage::memoryToken().isEmpty())
        m_state = AuthAuthenticated{placeholderUser(TokenStorage::memoryUserUuid())};
    m_lastUserId = TokenStorage::memoryUserUuid();
    if (const auto user = userOf(m_state); user && m_lastUserId.isEmpty())
        m_lastUserId = user->id;
    if (authenticated())
        registerPushToken();
}

AuthNotifier::~AuthNotifier() = default;

AuthNotifier *AuthNotifier::create(QQmlEngine *, QJSEngine *)
{
    AuthNotifier *notifier = &authProvider();
    QQmlEngine::setObjectOwnership(notifier, QQmlEngine::CppOwnership);
    return notifier;
}

QString AuthNotifier::errorMessage() const
{
    const auto *e = std::get_if<AuthError>(&m_state);
    return e ? e->message : QString();
}

QVariantMap AuthNotifier::userMap() const
{
    const auto user = userOf(m_state);
    return user ? user->toJson().toVariantMap() : QVariantMap();
}

void AuthNotifier::setTimeLimits(std::chrono::milliseconds tokenCheck, std::chrono::milliseconds profile)
{
    m_tokenCheckLimit = tokenCheck;
    m_profileLimit = profile;
}

void AuthNotifier::setState(AuthState state)
{
    m_state = std::move(state);
    // Signed in again: why the last session ended is old news.
    if (authenticated())
        m_endNotice.clear();
    Q_EMIT stateChanged();
}

QCoro::Task<> AuthNotifier::checkAuth()
{
    const QPointer<AuthNotifier> self(this);
    const quint64 generation = m_session.current();
    if (!authenticated())
        setState(AuthLoading{});
    try {
        bool hasToken = false;
        try {
            hasToken = co_await async::withTimeout(m_storage.hasToken(), m_tokenCheckLimit);
        } catch (const async::TimeoutError &) {
            hasToken = !TokenStorage::memoryToken().isEmpty();
        }
        if (!current(self, generation))
            co_return;
        if (!hasToken) {
            setState(AuthUnauthenticated{});
            co_return;
        }
        const auto cached = userFromJsonText(co_await m_storage.getCachedUserJson());
        if (!current(self, generation))
            co_return;
        if (cached && !cached->id.isEmpty()) {
            co_await enterAccount(cached->id);
            if (!current(self, generation))
                co_return;
        }
        if (cached)
            setState(AuthAuthenticated{*cached});
        std::optional<UserModel> fresh;
        try {
            fresh = co_await async::withTimeout(m_repository.getMe(), m_profileLimit);
        } catch (const std::exception &e) {
            qCDebug(lcAuth).noquote() << QStringLiteral("profile check failed: %1").arg(QString::fromUtf8(e.what()));
        }
        // An answer from before a sign-out or another sign-in is dropped.
        if (!current(self, generation))
            co_return;
        if (fresh) {
            co_await m_storage.saveUserJson(jsonText(*fresh));
            if (!cached || cached->id != fresh->id) {
                co_await enterAccount(fresh->id);
                if (!current(self, generation))
                    co_return;
            }
            setState(AuthAuthenticated{*fresh});
            registerPushToken();
        } else if (cached) {
            // Offline, slow, rejected or broken: the user stays signed in.
            setState(AuthAuthenticated{*cached});
        } else if (!authenticated()) {
            const QString id = co_await m_storage.getUserUuid();
            if (current(self, generation) && !authenticated() && !id.isEmpty())
                co_await enterAccount(id);
            if (current(self, generation) && !authenticated())
                setState(AuthAuthenticated{placeholderUser(id)});
        }
    } catch (const std::exception &) {
        if (current(self, generation) && TokenStorage::memoryToken().isEmpty())
            setState(AuthUnauthenticated{});
    }
}

template <typename T> std::optional<T> AuthNotifier::failed(const QPointer<AuthNotifier> &self, quint64 generation, const std::exception &e, bool api)
{
    if (current(self, generation)) {
        if (api) {
            self->setState(AuthError{static_cast<const ApiException &>(e).userMessage()});
        } else {
            QString text = QString::fromUtf8(e.what());
            const int at = text.indexOf(QLatin1String("Exception: "));
            if (at >= 0)
                text.remove(at, 11);
            self->setState(AuthError{text});
        }
    }
    return std::nullopt;
}

QCoro::Task<> AuthNotifier::enterAccount(QString userId)
{
    try {
        if (m_cacheOwnerCheck && !co_await m_cacheOwnerCheck(userId))
            qCWarning(lcAuth).noquote() << QStringLiteral("local cache owner not settled");
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << QStringLiteral("local cache owner not settled: %1").arg(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> AuthNotifier::startSession(UserModel user)
{
    const QPointer<AuthNotifier> self(this);
    co_await m_storage.saveUserJson(jsonText(user));
    if (!self)
        co_return;
    // A new session: whatever an older one still has in flight is dropped.
    m_session.next();
    if (user.id != m_lastUserId) {
        m_lastUserId = user.id;
        Q_EMIT perUserStateReset();
    }
    // The account's own data (cache, lock lists, settings) before anything shows.
    const quint64 generation = m_session.current();
    co_await enterAccount(user.id);
    if (!current(self, generation))
        co_return;
    setState(AuthAuthenticated{user});
    registerPushToken();
}

QCoro::Task<std::optional<LoginResult>> AuthNotifier::login(QString identifier, QString password)
{
    const QPointer<AuthNotifier> self(this);
    const quint64 generation = m_session.current();
    setState(AuthLoading{});
    try {
        LoginResult result = co_await m_repository.login(std::move(identifier), std::move(password));
        if (!current(self, generation))
            co_return std::nullopt;
        if (result.requires2fa) {
            setState(AuthRequires2FA{});
            co_return result;
        }
        co_await startSession(*result.user);
        co_return result;
    } catch (const ApiException &e) {
        co_return failed<LoginResult>(self, generation, e, true);
    } catch (const std::exception &e) {
        co_return failed<LoginResult>(self, generation, e, false);
    }
}

QCoro::Task<std::optional<QJsonObject>> AuthNotifier::requestOtp(QString phone)
{
    const QPointer<AuthNotifier> self(this);
    const quint64 generation = m_session.current();
    setState(AuthLoading{});
    try {
        QJsonObject data = co_await m_repository.requestOtp(std::move(phone));
        if (current(self, generation))
            setState(AuthUnauthenticated{});
        co_return data;
    } catch (const ApiException &e) {
        co_return failed<QJsonObject>(self, generation, e, true);
    } catch (const std::exception &e) {
        co_return failed<QJsonObject>(self, generation, e, false);
    }
}

QCoro::Task<std::optional<LoginResult>> AuthNotifier::verifyOtp(QString code, QString phone)
{
    const QPointer<AuthNotifier> self(this);
    const quint64 generation = m_session.current();
    setState(AuthLoading{});
    try {
        LoginResult result = co_await m_repository.verifyOtp(std::move(code), std::move(phone));
        if (!current(self, generation))
            co_return std::nullopt;
        if (result.user)
            co_await startSession(*result.user);
        co_return result;
    } catch (const ApiException &e) {
        co_return failed<LoginResult>(self, generation, e, true);
    } catch (const std::exception &e) {
        co_return failed<LoginResult>(self, generation, e, false);
    }
}

QCoro::Task<> AuthNotifier::registerAccount(QString displayName, QString email, QString password,
                                            std::optional<QString> phone, QString username)
{
    const QPointer<AuthNotifier> self(this);
    const quint64 generation = m_session.current();
    setState(AuthLoading{});
    try {
        const RegisterResult result = co_await m_repository.registerAccount(
            std::move(displayName), std::move(email), std::move(password), std::move(phone), std::move(username));
        if (current(self, generation))
            co_await startSession(result.user);
    } catch (const ApiException &e) {
        failed<bool>(self, generation, e, true);
    } catch (const std::exception &e) {
        failed<bool>(self, generation, e, false);
    }
}

QCoro::Task<> AuthNotifier::setSession(QString token, UserModel user)
{
    m_session.next();
    co_await m_storage.saveToken(token);
    co_await m_storage.saveUserUuid(user.id);
    co_await startSession(std::move(user));
}

QCoro::Task<> AuthNotifier::updateProfile(std::optional<QString> about, std::optional<QString> displayName,
                                          std::optional<QString> phone)
{
    if (!authenticated())
        co_return;
    const quint64 generation = m_session.current();
    co_await adoptProfile(m_repository.updateProfile(std::move(about), std::move(displayName), std::move(phone)),
                          generation, "update");
}

QCoro::Task<std::optional<QString>> AuthNotifier::updateProfileChecked(std::optional<QString> about,
                                                                       std::optional<QString> displayName,
                                                                       std::optional<QString> phone)
{
    const QPointer<AuthNotifier> self(this);
    if (!authenticated())
        co_return std::optional<QString>(QStringLiteral("You are not signed in."));
    const quint64 generation = m_session.current();
    try {
        const UserModel user = co_await m_repository.updateProfile(std::move(about), std::move(displayName), std::move(phone));
        if (!current(self, generation))
            co_return std::optional<QString>(QStringLiteral("You are not signed in."));
        co_await m_storage.saveUserJson(jsonText(user));
        if (!current(self, generation))
            co_return std::optional<QString>(QStringLiteral("You are not signed in."));
        setState(AuthAuthenticated{user});
    } catch (const ApiException &e) {
        co_return std::optional<QString>(e.userMessage());
    } catch (const std::exception &e) {
        co_return std::optional<QString>(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthNotifier::refreshProfile()
{
    const quint64 generation = m_session.current();
    co_await adoptProfile(m_repository.getMe(), generation, "refresh");
}

QCoro::Task<> AuthNotifier::adoptProfile(QCoro::Task<UserModel> fetch, quint64 generation, const char *what)
{
    const QPointer<AuthNotifier> self(this);
    try {
        const UserModel user = co_await fetch;
        if (!current(self, generation))
            co_return;
        co_await m_storage.saveUserJson(jsonText(user));
        if (!current(self, generation))
            co_return;
        setState(AuthAuthenticated{user});
    } catch (const std::exception &e) {
        qCDebug(lcAuth).noquote()
            << QStringLiteral("profile %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> AuthNotifier::logout()
{
    const QPointer<AuthNotifier> self(this);
    m_session.next();
    const quint64 generation = m_session.current();
    setState(AuthLoading{});
    // A running call ends, "offline" goes out: all while the token still counts.
    co_await SignOutSteps::instance().run();
    co_await m_repository.logout();
    co_await m_storage.clearAll();
    if (!current(self, generation))
        co_return;
    m_lastUserId.clear();
    Q_EMIT perUserStateReset();
    // Nothing of this account stays in memory for the next one.
    if (m_accountLeave)
        m_accountLeave();
    setState(AuthUnauthenticated{});
}

QCoro::Task<> AuthNotifier::endEndedSession(QString token)
{
    // A session that already went (signed out, another account in) stays as it is.
    if (!authenticated() || token.isEmpty() || token != TokenStorage::memoryToken())
        co_return;
    const QPointer<AuthNotifier> self(this);
    m_session.next();
    const quint64 generation = m_session.current();
    qCInfo(lcAuth).noquote() << QStringLiteral("the service ended this session; signing out here");
    // Devices and timers first (a running call ends); the service refuses the
    // rest at once, so the steps are held short.
    co_await SignOutSteps::instance().run(kEndedSessionStepLimit);
    if (!current(self, generation))
        co_return;
    co_await m_storage.clearAll();
    if (!current(self, generation))
        co_return;
    m_lastUserId.clear();
    m_endNotice = kEndedElsewhere;
    Q_EMIT perUserStateReset();
    if (m_accountLeave)
        m_accountLeave();
    setState(AuthUnauthenticated{});
}

void AuthNotifier::dispose()
{
    QObject::disconnect(m_pushSubscription);
    m_pushSubscription = {};
}

void AuthNotifier::registerPushToken()
{
    async::spawn(registerPushTokenTask(), "auth.push");
}

QCoro::Task<> AuthNotifier::registerPushTokenTask()
{
    QPointer<AuthNotifier> self(this);
    try {
        const QString token = co_await m_push.getToken();
        if (!self)
            co_return;
        if (!token.isEmpty()) {
            co_await m_api.post(QStringLiteral("/notifications/device-token"),
                                deviceTokenBody(token));
            qCDebug(lcAuth).noquote() << QStringLiteral("[FCM] Token registered with server successfully");
        } else {
            qCWarning(lcAuth).noquote() << QStringLiteral("[FCM] WARNING: FCM token is null. Check the push messaging project configuration of this build.");
        }
        if (self && !m_pushSubscription)
            m_pushSubscription = connect(&m_push, &PushTokenSource::tokenRefreshed, this,
                                         [this](const QString &t) { async::spawn(postRefreshedToken(t), "auth.push"); });
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << "[FCM] Token registration error: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> AuthNotifier::postRefreshedToken(QString token)
{
    try {
        co_await m_api.post(QStringLiteral("/notifications/device-token"),
                            deviceTokenBody(token));
        qCDebug(lcAuth).noquote() << QStringLiteral("[FCM] Refreshed token registered");
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << "[FCM] Token refresh registration failed: " + QString::fromUtf8(e.what());
    }
}

AuthNotifier &authProvider()
{
    return Container::instance().resolve<AuthNotifier>([] {
        return std::make_unique<AuthNotifier>(authRepositoryProvider(), tokenStorageProvider(), apiClientProvider(),
                                              pushTokenSourceProvider());
    });
}

std::optional<UserModel> currentUserProvider()
{
    return userOf(authProvider().state());
}

} // namespace nolu
