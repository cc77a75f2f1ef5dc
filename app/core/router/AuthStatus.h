#pragma once

// What the router and the app shell need to know of the sign-in state: its
// kind and the signed-in user's id. The sign-in holder is adapted to this, so
// the redirect and the shell can be driven by a plain value in tests.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace nolu {

enum class AuthKind {
    Initial,
    Loading,
    Authenticated,
    Unauthenticated,
    Error,
    Requires2FA
};

// Settled states are the ones the redirect acts on.
constexpr bool isSettled(AuthKind kind)
{
    return kind == AuthKind::Authenticated || kind == AuthKind::Unauthenticated || kind == AuthKind::Error;
}

class AuthStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual AuthKind kind() const = 0;
    // Empty unless signed in.
    virtual QString userId() const = 0;
    // Asks the sign-in holder to check the stored session (the start screen does).
    virtual void checkAuth() {}

Q_SIGNALS:
    // Emitted on every new state, also when the kind stays the same.
    void stateChanged();
};

// A state set by hand: tests, and the app until a sign-in holder is attached.
class ManualAuthStatus : public AuthStatus {
    Q_OBJECT
public:
    using AuthStatus::AuthStatus;
    AuthKind kind() const override { return m_kind; }
    QString userId() const override { return m_userId; }
    void set(AuthKind kind, const QString &userId = {})
    {
        m_kind = kind;
        m_userId = kind == AuthKind::Authenticated ? userId : QString();
        Q_EMIT stateChanged();
    }

private:
    AuthKind m_kind = AuthKind::Initial;
    QString m_userId;
};

} // namespace nolu

namespace nolu {
// The sign-in state the router and the shell follow (created on first use by
// the factory the sign-in feature installs at start-up).
AuthStatus &authStatusProvider();
void setAuthStatusFactory(std::function<std::unique_ptr<AuthStatus>()> factory);
} // namespace nolu
