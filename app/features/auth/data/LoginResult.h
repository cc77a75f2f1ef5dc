#pragma once

#include "features/auth/models/UserModel.h"

#include <optional>

namespace nolu {

// What a password sign-in or a code check yields.
struct LoginResult {
    std::optional<UserModel> user; // none when a second factor is required
    bool requires2fa = false;
    std::optional<QString> pendingToken;
    std::optional<QString> email;
    std::optional<QString> phone;
    bool isNewUser = false;
};

// What a registration yields.
struct RegisterResult {
    QString token;
    UserModel user;
};

} // namespace nolu
