#pragma once

// The application-wide holder of the authentication state. Offline first: a
// cached profile keeps the user signed in, and no failed or rejected profile
// check signs anyone out; only logout does.

#include "core/async/Async.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/state/AuthState.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace nolu {

class ApiClient;
class PushTokenSource;

class AuthNotifier : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AuthNotifier)
    QML_SINGLETON
    Q_PROPERTY(Kind kind READ kind NOTIFY stateChanged)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY stateChanged)
    // Why the last session ended without the user signing out; empty otherwise.
    Q_PROPERTY(QString endNotice READ endNotice NOTIFY stateChanged)

public:
    enum class Kind {
        Initial,
        Loading,
        Unauthenticated,
        Authenticated,
        Error,
        Requires2FA
    };
    Q_ENUM(Kind)

    // Empties the local cache when it belongs to someone else; true when settled.
    using CacheOwnerCheck = std::function<QCoro::Task<bool>(QString userId)>;

    AuthNotifier(AuthRepository &repository, TokenStorage storage, ApiClient &api, PushTokenSource &push,
                 QObject *parent = nullptr);
    ~AuthNotifier() override;

    static AuthNotifier *create(QQmlEngine *, QJSEngine *);

    const AuthState &state() const { return m_state; }
    Kind kind() const { return Kind(m_state.index()); }
    bool authenticated() const { return isAuthenticated(m_state); }
    bool loading() const { return std::holds_alternative<AuthLoading>(m_state); }
    QString errorMessage() const;
    QVariantMap userMap() const;

    QCoro::Task<> checkAuth();
    QCoro::Task<std::optional<LoginResult>> login(QString identifier, QString password);
    QCoro::Task<std::optional<QJsonObject>> requestOtp(QString phone);
    QCoro::Task<std::optional<LoginResult>> verifyOtp(QString code, QString phone);
    QCoro::Task<> registerAccount(QString displayName, QString email, QString password, std::optional<QString> phone,
                                  QString username);
    QCoro::Task<> setSession(QString token, UserModel user);
    QCoro::Task<> updateProfile(std::optional<QString> about, std::optional<QString> displayName,
                                std::optional<QString> phone = std::nullopt);
    // As updateProfile, and tells the outcome: none when the service took the
    // change (the new profile is then published), else the text to show.
    QCoro::Task<std::optional<QString>> updateProfileChecked(std::optional<QString> about,
                                                             std::optional<QString> displayName,
                                                             std::optional<QString> phone = std::nullopt);
    QCoro::Task<> refreshProfile();
    QCoro::Task<> logout();
    // The service ended this session (logged out from another device): what
    // sign-out does here, without asking the service again, and the sign-in
    // screens say why. Only for the session signed in under `token`.
    QCoro::Task<> endEndedSession(QString token);
    QString endNotice() const { return m_endNotice; }
    static constexpr std::chrono::milliseconds kEndedSessionStepLimit{1000};
    static inline const QString kEndedElsewhere = QStringLiteral("This desktop was logged out from another device");
    void dispose();

    // Limits of checkAuth: the token check and the profile fetch.
    void setTimeLimits(std::chrono::milliseconds tokenCheck, std::chrono::milliseconds profile);
    // Entering an account's data at sign-in, and leaving it at sign-out.
    void setCacheOwnerCheck(CacheOwnerCheck check) { m_cacheOwnerCheck = std::move(check); }
    void setAccountLeave(std::function<void()> leave) { m_accountLeave = std::move(leave); }

    static UserModel placeholderUser(const QString &storedId);

Q_SIGNALS:
    void stateChanged();
    // Sign-out, or a sign-in by another user than the last one: holders of one
    // user's data (conversation list, chats) start over.
    void perUserStateReset();

private:
    // Stores a fetched profile unless a newer session started meanwhile.
    QCoro::Task<> adoptProfile(QCoro::Task<UserModel> fetch, quint64 generation, const char *what);
    void setState(AuthState state);
    QCoro::Task<> startSession(UserModel user);
    QCoro::Task<> enterAccount(QString userId);
    void registerPushToken();
    QCoro::Task<> registerPushTokenTask();
    QCoro::Task<> postRefreshedToken(QString token);
    template <typename T>
    static std::optional<T> failed(const QPointer<AuthNotifier> &self, quint64 generation, const std::exception &e, bool api);
    // A task begun in `generation` may still act: the notifier lives (a wait may outlast
    // it) and no sign-out or other sign-in came since.
    static bool current(const QPointer<AuthNotifier> &self, quint64 generation)
    {
        return self && self->m_session.isCurrent(generation);
    }

    AuthRepository &m_repository;
    TokenStorage m_storage;
    ApiClient &m_api;
    PushTokenSource &m_push;
    AuthState m_state = AuthInitial{};
    async::Generation m_session;
    QString m_lastUserId;
    QString m_endNotice;
    CacheOwnerCheck m_cacheOwnerCheck;
    std::function<void()> m_accountLeave;
    QMetaObject::Connection m_pushSubscription;
    std::chrono::milliseconds m_tokenCheckLimit{5000};
    std::chrono::milliseconds m_profileLimit{8000};
};

AuthNotifier &authProvider();
// The signed-in user; none in every state but AuthAuthenticated. Follows
// authProvider()'s stateChanged.
std::optional<UserModel> currentUserProvider();

} // namespace nolu
