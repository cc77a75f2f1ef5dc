#pragma once

// The sign-in values: bearer token, user id, cached profile JSON and master
// key. A process-wide memory copy answers first; the token and the master key
// live in the secret store, the user id and profile in the settings store with
// a copy in the secret store. Nothing here ever throws.

#include "core/storage/SecretStore.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace nolu {

namespace storage_keys {
inline const QString kAuthToken = QStringLiteral("nolu_auth_token");
inline const QString kMasterKey = QStringLiteral("nolu_user_master_key");
inline const QString kMasterKeyOwner = QStringLiteral("nolu_user_master_key_owner");
inline const QString kUserUuid = QStringLiteral("nolu_user_uuid");
inline const QString kUserProfileJson = QStringLiteral("nolu_user_profile_json");
} // namespace storage_keys

// The memory copy shared by every TokenStorage; it tells when the token or
// the user changes so holders of either can follow.
class TokenMemory : public QObject {
    Q_OBJECT
public:
    static TokenMemory &instance();

    QString token() const { return m_token; }
    QString masterKey() const { return m_masterKey; }
    QString masterKeyOwner() const { return m_masterKeyOwner; }
    QString userUuid() const { return m_userUuid; }
    QString userJson() const { return m_userJson; }

    void setToken(const QString &v);
    void setMasterKey(const QString &v) { m_masterKey = v; }
    void setMasterKeyOwner(const QString &v) { m_masterKeyOwner = v; }
    void setUserUuid(const QString &v);
    void setUserJson(const QString &v) { m_userJson = v; }
    void clear(); // everything, master key included (tests)

Q_SIGNALS:
    void tokenChanged();
    void userUuidChanged();
    // A sign-out could not remove the sign-in from the disk.
    void signInNotRemoved();

private:
    QString m_token, m_masterKey, m_masterKeyOwner, m_userUuid, m_userJson;
};

class TokenStorage {
public:
    TokenStorage();
    // `secret` replaces the default secret store (tests).
    explicit TokenStorage(SecretStore secret);

    // Fills the memory copy at start-up; a failure ends it quietly.
    static QCoro::Task<> init();

    // Each yields the empty text when there is no value.
    QCoro::Task<QString> getToken();
    QCoro::Task<QString> getMasterKey();
    QCoro::Task<QString> getUserUuid();
    QCoro::Task<QString> getCachedUserJson();
    QCoro::Task<bool> hasToken();
    // The id of the user the stored master key belongs to (empty: unknown).
    QCoro::Task<QString> getMasterKeyOwner();

    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> saveMasterKey(QString key);
    // Stores the key together with the id of the user it belongs to (the
    // one-argument form records no owner).
    QCoro::Task<> saveMasterKey(QString key, QString ownerId);
    QCoro::Task<> saveUserUuid(QString id);
    QCoro::Task<> saveUserJson(QString json);
    // Forgets the token, the user id and the profile; the master key stays.
    // When the secret store cannot be rewritten its file is removed (the
    // master key goes with it); false when even that failed, so the sign-in
    // is still on disk (signInNotRemoved is announced). Memory is cleared
    // either way.
    QCoro::Task<bool> clearAll();

    // The memory copy, without waiting (empty: absent or not loaded yet).
    static QString memoryToken() { return TokenMemory::instance().token(); }
    static QString memoryUserUuid() { return TokenMemory::instance().userUuid(); }
    static QString memoryUserJson() { return TokenMemory::instance().userJson(); }

    static void resetForTests();

private:
    QString secretValue(QString (TokenMemory::*get)() const, void (TokenMemory::*set)(const QString &), const QString &key);
    QString settingsValue(QString (TokenMemory::*get)() const, void (TokenMemory::*set)(const QString &), const QString &key);
    void writeSecret(const QString &key, const QString &value);
    void saveUserValue(const QString &key, const QString &value);
    bool removeSecretFile();

    SecretStore m_secret;
};

// The shared instance of the application's providers and screens.
TokenStorage &tokenStorageProvider();

// The bearer token for components that fetch with it (avatars, protected
// images, media). It follows sign-in and sign-out: read token() when a
// request starts, and listen to tokenChanged to drop work done with an old one.
class AuthTokenProvider : public QObject {
    Q_OBJECT
public:
    AuthTokenProvider();
    QString token() const { return TokenStorage::memoryToken(); }
    bool hasToken() const { return !token().isEmpty(); }
    // The token, read from storage when memory holds none yet.
    QCoro::Task<QString> value();

Q_SIGNALS:
    void tokenChanged();
};

AuthTokenProvider &authTokenProvider();

} // namespace nolu
