#pragma once

// The authentication state: one of six kinds, replaced whole on every change.

#include "features/auth/models/UserModel.h"

#include <optional>
#include <variant>

namespace nolu {

struct AuthInitial {
    bool operator==(const AuthInitial &) const = default;
};
struct AuthLoading {
    bool operator==(const AuthLoading &) const = default;
};
struct AuthUnauthenticated {
    bool operator==(const AuthUnauthenticated &) const = default;
};
struct AuthAuthenticated {
    UserModel user;
    bool operator==(const AuthAuthenticated &) const = default;
};
struct AuthError {
    QString message;
    bool operator==(const AuthError &) const = default;
};
struct AuthRequires2FA {
    bool operator==(const AuthRequires2FA &) const = default;
};

using AuthState = std::variant<AuthInitial, AuthLoading, AuthUnauthenticated, AuthAuthenticated, AuthError, AuthRequires2FA>;

inline bool isAuthenticated(const AuthState &s)
{
    return std::holds_alternative<AuthAuthenticated>(s);
}

// The signed-in user, none in every other state.
inline std::optional<UserModel> userOf(const AuthState &s)
{
    if (const auto *a = std::get_if<AuthAuthenticated>(&s))
        return a->user;
    return std::nullopt;
}

} // namespace nolu
