#include "features/auth/data/AuthRepository.h"

#include "core/di/Container.h"

#include <QLoggingCategory>

#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcAuthRepo, "nolu.auth.repository")

namespace nolu {

namespace {
QJsonObject dataObject(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (!data.isObject())
        throw formatError(QStringLiteral("the answer has no data object"));
    return data.toObject();
}

QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw formatError(QStringLiteral("the answer has no text \"%1\"").arg(QLatin1String(key)));
    return v.toString();
}

QJsonObject requiredObject(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isObject())
        throw formatError(QStringLiteral("the answer has no object \"%1\"").arg(QLatin1String(key)));
    return v.toObject();
}

std::optional<QString> textOrNone(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QJsonValue textOrNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
// Kept out of the coroutines: GCC 12 miscompiles some literals inside them.
QJsonObject loginBody(const QString &identifier, const QString &password)
{
    return QJsonObject{{QStringLiteral("identifier"), identifier}, {QStringLiteral("password"), password}};
}

bool requiresSecondFactor(const QJsonObject &data)
{
    const QJsonValue v = data.value(QLatin1String("requires_2fa"));
    return v.isBool() && v.toBool();
}

LoginResult secondFactorResult(const QJsonObject &data)
{
    LoginResult r;
    r.requires2fa = true;
    r.pendingToken = textOrNone(data, "pending_token");
    r.email = textOrNone(data, "email");
    r.phone = textOrNone(data, "phone");
    return r;
}

struct SignIn {
    QString token;
    UserModel user;
    bool isNewUser = false;
};

SignIn signInOf(const QJsonObject &data)
{
    const QJsonValue isNew = data.value(QLatin1String("is_new_user"));
    return SignIn{requiredText(data, "token"), UserModel::fromJson(requiredObject(data, "user")),
                  isNew.isBool() && isNew.toBool()};
}

QJsonObject otpRequestBody(const QString &digits)
{
    return QJsonObject{{QStringLiteral("phone"), digits}, {QStringLiteral("phone_number"), digits}};
}

QJsonObject otpVerifyBody(const QString &digits, const QString &code)
{
    return QJsonObject{{QStringLiteral("phone"), digits},
                       {QStringLiteral("code"), code.trimmed()},
                       {QStringLiteral("platform"), QStringLiteral("android")}};
}

QJsonObject registerBody(const QString &displayName, const QString &email, const QString &password,
                         const std::optional<QString> &phone, const QString &username)
{
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("username"), username},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("display_name"), displayName}};
    if (phone && !phone->isEmpty()) {
        body.insert(QStringLiteral("phone"), *phone);
        body.insert(QStringLiteral("phone_number"), *phone);
    }
    return body;
}

QJsonObject profileBody(const std::optional<QString> &about, const std::optional<QString> &displayName,
                        const std::optional<QString> &phone)
{
    QJsonObject body{{QStringLiteral("display_name"), textOrNull(displayName)}, {QStringLiteral("about"), textOrNull(about)}};
    if (phone)
        body.insert(QStringLiteral("phone_number"), phone->trimmed());
    return body;
}

QString messageOr(const QJsonObject &envelope, const QString &fallback)
{
    const QJsonValue message = envelope.value(QLatin1String("message"));
    return message.isString() ? message.toString() : fallback;
}

QString serverMasterKey(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QLatin1String("data"));
    const QJsonValue key = data.isObject() ? data.toObject().value(QLatin1String("master_key")) : QJsonValue();
    return key.isString() ? key.toString() : QString();
}

std::optional<QJsonObject> optionalData(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (data.isNull() || data.isUndefined())
        return QJsonObject();
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}
} // namespace

AuthRepository::AuthRepository(ApiClient &api, TokenStorage storage) : m_api(api), m_storage(std::move(storage)) {}

QString AuthRepository::phoneDigits(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits.size() >= 10 ? digits.right(10) : digits;
}

QString AuthRepository::generateMasterKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no secure random bytes");
    return QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<> AuthRepository::storeSignIn(const QString &token, const UserModel &user)
{
    co_await m_storage.saveToken(token);
    co_await m_storage.saveUserUuid(user.id);
}

QCoro::Task<LoginResult> AuthRepository::login(QString identifier, QString password)
{
    const QJsonObject data = dataObject(co_await m_api.post(QStringLiteral("/auth/login"), loginBody(identifier, password)));
    if (requiresSecondFactor(data))
        co_return secondFactorResult(data);
    const SignIn signIn = signInOf(data);
    co_await storeSignIn(signIn.token, signIn.user);
    LoginResult r;
    r.user = signIn.user;
    co_return r;
}

QCoro::Task<QJsonObject> AuthRepository::requestOtp(QString phone)
{
    const auto data = optionalData(co_await m_api.post(QStringLiteral("/auth/otp/request"), otpRequestBody(phoneDigits(phone))));
    if (!data)
        throw formatError(QStringLiteral("the answer's data is not an object"));
    co_return *data;
}

QCoro::Task<LoginResult> AuthRepository::verifyOtp(QString code, QString phone)
{
    const SignIn signIn = signInOf(dataObject(
        co_await m_api.post(QStringLiteral("/auth/otp/verify"), otpVerifyBody(phoneDigits(phone), code))));
    co_await storeSignIn(signIn.token, signIn.user);
    co_await syncOrRestoreUserKeys();
    LoginResult r;
    r.user = signIn.user;
    r.isNewUser = signIn.isNewUser;
    co_return r;
}

QCoro::Task<RegisterResult> AuthRepository::registerAccount(QString displayName, QString email, QString password,
                                                            std::optional<QString> phone, QString username)
{
    const SignIn signIn = signInOf(dataObject(co_await m_api.post(
        QStringLiteral("/auth/register"), registerBody(displayName, email, password, phone, username))));
    co_await storeSignIn(signIn.token, signIn.user);
    co_return RegisterResult{signIn.token, signIn.user};
}

QCoro::Task<UserModel> AuthRepository::getMe()
{
    co_return UserModel::fromJson(dataObject(co_await m_api.get(QStringLiteral("/users/me"))));
}

QCoro::Task<UserModel> AuthRepository::updateProfile(std::optional<QString> about, std::optional<QString> displayName,
                                                     std::optional<QString> phone)
{
    co_return UserModel::fromJson(
        dataObject(co_await m_api.patch(QStringLiteral("/users/me"), profileBody(about, displayName, phone))));
}

QCoro::Task<QString> AuthRepository::requestEmailChange(QString newEmail)
{
    const QJsonObject body{{QStringLiteral("new_email"), newEmail}};
    co_return messageOr(co_await m_api.post(QStringLiteral("/users/me/change-email/request"), body),
                        QStringLiteral("OTP sent to your current email."));
}

QCoro::Task<UserModel> AuthRepository::verifyEmailChange(QString code)
{
    const QJsonObject body{{QStringLiteral("code"), code}};
    co_return UserModel::fromJson(dataObject(co_await m_api.post(QStringLiteral("/users/me/change-email/verify"), body)));
}

QCoro::Task<> AuthRepository::logout()
{
    try {
        co_await m_api.post(QStringLiteral("/auth/logout"));
    } catch (const std::exception &e) {
        qCDebug(lcAuthRepo).noquote() << QStringLiteral("sign-out not confirmed by the service: %1").arg(QString::fromUtf8(e.what()));
    }
    co_await m_storage.clearAll();
}

QCoro::Task<> AuthRepository::syncOrRestoreUserKeys()
{
    try {
        const QString serverKey = serverMasterKey(co_await m_api.get(QStringLiteral("/auth/keys")));
        const QString userId = co_await m_storage.getUserUuid();
        if (!serverKey.isEmpty()) {
            co_await m_storage.saveMasterKey(serverKey, userId);
            co_return;
        }
        // A key kept on this computer is reused only by the user who owns it.
        QString key = co_await m_storage.getMasterKey();
        const QString owner = co_await m_storage.getMasterKeyOwner();
        if (key.isEmpty() || userId.isEmpty() || owner != userId)
            key = generateMasterKey();
        co_await m_storage.saveMasterKey(key, userId);
        const QJsonObject body{{QStringLiteral("master_key"), key}};
        co_await m_api.post(QStringLiteral("/auth/keys/sync"), body);
    } catch (const std::exception &e) {
        qCDebug(lcAuthRepo).noquote() << QStringLiteral("master key not synchronised: %1").arg(QString::fromUtf8(e.what()));
    }
}

AuthRepository &authRepositoryProvider()
{
    return Container::instance().resolve<AuthRepository>(
        [] { return std::make_unique<AuthRepository>(apiClientProvider(), tokenStorageProvider()); });
}

} // namespace nolu
