#pragma once

// The sign-in holder seen through AuthStatus, for the router and the shell.

#include "core/router/AuthStatus.h"

namespace nolu {

class AuthNotifier;

class AuthNotifierStatus : public AuthStatus {
    Q_OBJECT
public:
    explicit AuthNotifierStatus(AuthNotifier &notifier, QObject *parent = nullptr);
    AuthKind kind() const override;
    QString userId() const override;
    void checkAuth() override;

private:
    AuthNotifier &m_notifier;
};

} // namespace nolu
