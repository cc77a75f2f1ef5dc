#include "core/storage/TokenStorage.h"

#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/storage/SettingsStore.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcTokenStorage, "nolu.storage.token")

namespace nolu {

using namespace storage_keys;

TokenMemory &TokenMemory::instance()
{
    static TokenMemory memory;
    return memory;
}

void TokenMemory::setToken(const QString &v)
{
    if (v == m_token)
        return;
    m_token = v;
    Q_EMIT tokenChanged();
}

void TokenMemory::setUserUuid(const QString &v)
{
    if (v == m_userUuid)
        return;
    m_userUuid = v;
    Q_EMIT userUuidChanged();
}

void TokenMemory::clear()
{
    setToken({});
    setUserUuid({});
    m_masterKey.clear();
    m_masterKeyOwner.clear();
    m_userJson.clear();
}

TokenStorage::TokenStorage() = default;

TokenStorage::TokenStorage(SecretStore secret) : m_secret(std::move(secret)) {}

void TokenStorage::resetForTests()
{
    TokenMemory::instance().clear();
    SettingsStore::resetForTests();
}

QCoro::Task<> TokenStorage::init()
{
    auto &memory = TokenMemory::instance();
    // Settings that cannot be read hide no sign-in: the secret store is read all the same.
    SettingsStore *settings = SettingsStore::obtain();
    if (settings) {
        memory.setUserUuid(settings->getString(kUserUuid).value_or(QString()));
        memory.setUserJson(settings->getString(kUserProfileJson).value_or(QString()));
    }
    // Fetching the store's key can wait on the session bus: do it on a
    // worker so the event loop keeps running; later uses find it in memory.
    if (DataProtector &protector = dataProtectorProvider(); protector.needsPreparation()) {
        QFuture<void> fetched = QtConcurrent::run([&protector] { protector.prepare(); });
        co_await fetched;
    }
    try {
        const auto secrets = SecretStore().readAll();
        memory.setToken(secrets.value(kAuthToken));
        memory.setMasterKey(secrets.value(kMasterKey));
        memory.setMasterKeyOwner(secrets.value(kMasterKeyOwner));
        if (memory.token().isEmpty() && !secrets.contains(kUserUuid) && settings
            && (!memory.userUuid().isEmpty() || !memory.userJson().isEmpty())) {
            // A sign-out that could not rewrite the settings: the session went
            // with the secret store, so its profile signs nobody in.
            qCWarning(lcTokenStorage) << "profile of a signed-out session left in the settings: removed";
            memory.setUserUuid({});
            memory.setUserJson({});
            settings->removeAll({kUserUuid, kUserProfileJson});
        }
    } catch (const std::exception &) {
        // The load already logged why; start signed out.
    }
    co_return;
}

QString TokenStorage::secretValue(QString (TokenMemory::*get)() const, void (TokenMemory::*set)(const QString &),
                                  const QString &key)
{
    auto &memory = TokenMemory::instance();
    const QString cached = (memory.*get)();
    if (!cached.isEmpty())
        return cached;
    try {
        const QString stored = m_secret.read(key).value_or(QString());
        if (!stored.isEmpty())
            (memory.*set)(stored);
        return stored;
    } catch (const std::exception &) {
        return {};
    }
}

QString TokenStorage::settingsValue(QString (TokenMemory::*get)() const, void (TokenMemory::*set)(const QString &),
                                    const QString &key)
{
    auto &memory = TokenMemory::instance();
    const QString cached = (memory.*get)();
    if (!cached.isEmpty())
        return cached;
    if (SettingsStore *settings = SettingsStore::obtain()) {
        const QString value = settings->getString(key).value_or(QString());
        if (!value.isEmpty()) {
            (memory.*set)(value);
            return value;
        }
    }
    try {
        const QString stored = m_secret.read(key).value_or(QString());
        if (stored.isEmpty())
            return {};
        (memory.*set)(stored);
        if (SettingsStore *settings = SettingsStore::obtain())
            settings->setString(key, stored);
        return stored;
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<QString> TokenStorage::getToken()
{
    co_return secretValue(&TokenMemory::token, &TokenMemory::setToken, kAuthToken);
}

QCoro::Task<QString> TokenStorage::getMasterKey()
{
    co_return secretValue(&TokenMemory::masterKey, &TokenMemory::setMasterKey, kMasterKey);
}

QCoro::Task<QString> TokenStorage::getMasterKeyOwner()
{
    co_return secretValue(&TokenMemory::masterKeyOwner, &TokenMemory::setMasterKeyOwner, kMasterKeyOwner);
}

QCoro::Task<QString> TokenStorage::getUserUuid()
{
    co_return settingsValue(&TokenMemory::userUuid, &TokenMemory::setUserUuid, kUserUuid);
}

QCoro::Task<QString> TokenStorage::getCachedUserJson()
{
    co_return settingsValue(&TokenMemory::userJson, &TokenMemory::setUserJson, kUserProfileJson);
}

QCoro::Task<bool> TokenStorage::hasToken()
{
    co_return !(co_await getToken()).isEmpty();
}

void TokenStorage::writeSecret(const QString &key, const QString &value)
{
    try {
        m_secret.write(key, value);
    } catch (const std::exception &e) {
        // The value stands in memory for the rest of the process.
        qCDebug(lcTokenStorage).noquote() << "could not store" << key << ":" << e.what();
    }
}

QCoro::Task<> TokenStorage::saveToken(QString token)
{
    TokenMemory::instance().setToken(token);
    writeSecret(kAuthToken, token);
    co_return;
}

QCoro::Task<> TokenStorage::saveMasterKey(QString key)
{
    // A key of unknown owner is never handed to another user.
    co_await saveMasterKey(std::move(key), QString());
}

QCoro::Task<> TokenStorage::saveMasterKey(QString key, QString ownerId)
{
    auto &memory = TokenMemory::instance();
    memory.setMasterKey(key);
    memory.setMasterKeyOwner(ownerId);
    // Key and owner in one rewrite, so neither is ever stored without the other.
    try {
        QMap<QString, QString> values;
        values.insert(kMasterKey, key);
        values.insert(kMasterKeyOwner, ownerId);
        m_secret.writeAll(values);
    } catch (const std::exception &e) {
        qCDebug(lcTokenStorage).noquote() << "could not store the master key:" << e.what();
    }
    co_return;
}

void TokenStorage::saveUserValue(const QString &key, const QString &value)
{
    if (SettingsStore *settings = SettingsStore::obtain())
        settings->setString(key, value);
    writeSecret(key, value);
}

QCoro::Task<> TokenStorage::saveUserUuid(QString id)
{
    TokenMemory::instance().setUserUuid(id);
    saveUserValue(kUserUuid, id);
    co_return;
}

QCoro::Task<> TokenStorage::saveUserJson(QString json)
{
    TokenMemory::instance().setUserJson(json);
    saveUserValue(kUserProfileJson, json);
    co_return;
}

bool TokenStorage::removeSecretFile()
{
    const QString path = m_secret.filePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    if (QFile::remove(path)) {
        qCWarning(lcTokenStorage) << "secret store removed whole at sign-out; the master key went with it";
        return true;
    }
    return !QFileInfo::exists(path);
}

QCoro::Task<bool> TokenStorage::clearAll()
{
    auto &memory = TokenMemory::instance();
    memory.setToken({});
    memory.setUserUuid({});
    memory.setUserJson({});
    // Both in one rewrite: never a profile left behind for a removed user id.
    // Should it fail, the next start finds no token and drops them.
    SettingsStore *settings = SettingsStore::obtain();
    if (!settings || !settings->removeAll({kUserUuid, kUserProfileJson}))
        qCWarning(lcTokenStorage) << "user id and profile not removed from the settings";
    bool removed = true;
    try {
        for (const QString &key : {kAuthToken, kUserUuid, kUserProfileJson})
            m_secret.remove(key);
    } catch (const std::exception &e) {
        qCWarning(lcTokenStorage).noquote() << "could not clear the secret store:" << e.what();
        // The sign-in must not survive: the file goes whole.
        removed = removeSecretFile();
    }
    if (!removed) {
        qCWarning(lcTokenStorage) << "sign-in left on disk: the secret file could not be removed";
        Q_EMIT memory.signInNotRemoved();
    }
    co_return removed;
}

TokenStorage &tokenStorageProvider()
{
    return Container::instance().resolve<TokenStorage>([] { return std::make_unique<TokenStorage>(); });
}

AuthTokenProvider::AuthTokenProvider()
{
    connect(&TokenMemory::instance(), &TokenMemory::tokenChanged, this, &AuthTokenProvider::tokenChanged);
    if (token().isEmpty())
        async::spawn(tokenStorageProvider().getToken(), "authToken");
}

QCoro::Task<QString> AuthTokenProvider::value()
{
    co_return co_await tokenStorageProvider().getToken();
}

AuthTokenProvider &authTokenProvider()
{
    return Container::instance().resolve<AuthTokenProvider>([] { return std::make_unique<AuthTokenProvider>(); });
}

} // namespace nolu
