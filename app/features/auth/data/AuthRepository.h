#pragma once

// The service's sign-in and own-profile calls. Sign-ins store the token and
// the user id; the code check also settles the user's master key.

#include "core/api/ApiClient.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/data/LoginResult.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

namespace nolu {

class AuthRepository {
public:
    AuthRepository(ApiClient &api, TokenStorage storage);

    // Failures: ApiException, or FormatError for an answer of the wrong shape.
    QCoro::Task<LoginResult> login(QString identifier, QString password);
    QCoro::Task<QJsonObject> requestOtp(QString phone);
    QCoro::Task<LoginResult> verifyOtp(QString code, QString phone);
    // "register" is taken by the language.
    QCoro::Task<RegisterResult> registerAccount(QString displayName, QString email, QString password,
                                                std::optional<QString> phone, QString username);
    QCoro::Task<UserModel> getMe();
    QCoro::Task<UserModel> updateProfile(std::optional<QString> about, std::optional<QString> displayName,
                                         std::optional<QString> phone = std::nullopt);
    QCoro::Task<QString> requestEmailChange(QString newEmail);
    QCoro::Task<UserModel> verifyEmailChange(QString code);
    // Never fail.
    QCoro::Task<> logout();
    QCoro::Task<> syncOrRestoreUserKeys();

    // Digits only; the last ten when there are ten or more.
    static QString phoneDigits(const QString &phone);
    // 32 random bytes in standard Base64.
    static QString generateMasterKey();

private:
    QCoro::Task<> storeSignIn(const QString &token, const UserModel &user);

    ApiClient &m_api;
    TokenStorage m_storage;
};

AuthRepository &authRepositoryProvider();

} // namespace nolu
