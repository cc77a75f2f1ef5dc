#include "core/platform/KeyFileDataProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <memory>

Q_LOGGING_CATEGORY(lcStoreKey, "nolu.platform.storekey")

namespace nolu {

namespace {
constexpr char kVersion = 0x01;
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Error numbers reported with a failure, in the manner of the Windows layer.
constexpr int kErrorInvalidData = 13;
constexpr int kErrorNoKey = 2;

[[noreturn]] void fail(int code, bool protecting)
{
    throw DataProtectionError(code, protecting ? QStringLiteral("Failure on CryptProtectData()")
                                               : QStringLiteral("Failure on CryptUnprotectData()"));
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Writes the key so that no other user can ever read it, not even briefly.
bool writeKeyFile(const QString &path, const QByteArray &key)
{
#ifdef _WIN32
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return f.write(key) == key.size();
#else
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // link() fails when another process made the key first: keep theirs.
    if (ok && ::link(temp.constData(), target.constData()) != 0)
        ok = false;
    ::unlink(temp.constData());
    return ok;
#endif
}

// The key in the file, or empty when there is none or it is damaged.
QByteArray readKeyFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = f.read(kKeySize + 1);
    return key.size() == kKeySize ? key : QByteArray();
}

QByteArray randomKey()
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return {};
    return key;
}

// A new key in the file; a damaged one is replaced, since it opens nothing.
QByteArray createKeyFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    if (QFile::exists(path))
        QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray key = randomKey();
    if (key.isEmpty())
        return {};
    if (!writeKeyFile(path, key))
        return readKeyFile(path); // another process may have won the race: use its key
    return key;
}
} // namespace

KeyFileDataProtector::KeyFileDataProtector(std::function<QString()> keyFilePath, std::shared_ptr<KeyVault> vault)
    : m_keyFilePath(std::move(keyFilePath)), m_vault(std::move(vault))
{
}

bool KeyFileDataProtector::needsPreparation() const
{
    std::lock_guard lock(m_mutex);
    return m_vault && m_key.isEmpty();
}

void KeyFileDataProtector::prepare()
{
    std::lock_guard lock(m_mutex);
    if (!m_key.isEmpty())
        return;
    m_unanswered.reset(); // asked afresh here, and only here
    try {
        m_key = resolve(Create::WhenVaultAnswers);
    } catch (const DataProtectionError &) {
        // Told again, to the caller, on first use.
    }
}

QByteArray KeyFileDataProtector::key(Create create)
{
    std::lock_guard lock(m_mutex);
    if (m_key.isEmpty())
        m_key = resolve(create);
    return m_key;
}

QByteArray KeyFileDataProtector::resolve(Create create)
{
    const QString path = m_keyFilePath();
    const QByteArray fileKey = path.isEmpty() ? QByteArray() : readKeyFile(path);
    if (m_vault)
        return keyFromVault(path, fileKey, create);
    if (!fileKey.isEmpty() || create == Create::Never)
        return fileKey;
    return createKeyFile(path);
}

QByteArray KeyFileDataProtector::keyFromVault(const QString &path, const QByteArray &fileKey, Create create)
{
    KeyVaultAnswer answer = m_unanswered ? *m_unanswered : m_vault->lookup();
    if (answer.status == KeyVaultAnswer::Status::Found && answer.key.size() != kKeySize)
        answer = {KeyVaultAnswer::Status::Failed, {}, QStringLiteral("the stored key is damaged")};
    if (!answer.answered())
        m_unanswered = answer;

    switch (answer.status) {
    case KeyVaultAnswer::Status::Found:
        if (fileKey.isEmpty())
            return answer.key;
        if (fileKey == answer.key) {
            // A move that stopped before the file was deleted.
            QFile::remove(path);
            return answer.key;
        }
        // The file beside the store is what sealed it; the vault's key may
        // serve another data folder. Keep both.
        if (!m_fallbackLogged) {
            m_fallbackLogged = true;
            qCWarning(lcStoreKey).noquote() << QStringLiteral("The key in %1 differs from the one in %2; the file is kept and used")
                                                   .arg(path, m_vault->describe());
        }
        return fileKey;
    case KeyVaultAnswer::Status::Missing:
        if (!fileKey.isEmpty()) {
            moveIntoVault(path, fileKey);
            return fileKey;
        }
        if (create == Create::Never)
            return {}; // nothing stored anywhere: what was sealed is lost
        if (const QByteArray fresh = randomKey(); !fresh.isEmpty()) {
            const KeyVaultAnswer stored = m_vault->store(fresh);
            const KeyVaultAnswer back = stored.status == KeyVaultAnswer::Status::Found ? m_vault->lookup() : stored;
            if (back.status == KeyVaultAnswer::Status::Found && back.key == fresh)
                return fresh;
            return fallBackToFile(path, fileKey, Create::Always, back.error);
        }
        return {};
    case KeyVaultAnswer::Status::Locked:
    case KeyVaultAnswer::Status::Unavailable:
    case KeyVaultAnswer::Status::Failed:
        break;
    }
    return fallBackToFile(path, fileKey, create, answer.error);
}

QByteArray KeyFileDataProtector::fallBackToFile(const QString &path, const QByteArray &fileKey, Create create,
                                                const QString &reason)
{
    if (fileKey.isEmpty()) {
        // The key may sit in the vault that does not answer: reading must
        // not take the data for corrupt, and a new key here would orphan it.
        if (create != Create::Always)
            throw KeyUnavailableError(kErrorNoKey, QStringLiteral("%1 does not answer (%2); the secret store's key "
                                                                  "cannot be read")
                                                       .arg(m_vault->describe(), reason));
    }
    const QByteArray key = fileKey.isEmpty() ? createKeyFile(path) : fileKey;
    if (!key.isEmpty() && !m_fallbackLogged) {
        m_fallbackLogged = true;
        qCWarning(lcStoreKey).noquote() << QStringLiteral("%1 does not answer (%2); the secret store's key is kept in %3")
                                               .arg(m_vault->describe(), reason, path);
    }
    return key;
}

void KeyFileDataProtector::moveIntoVault(const QString &path, const QByteArray &fileKey)
{
    const KeyVaultAnswer stored = m_vault->store(fileKey);
    const KeyVaultAnswer back = stored.status == KeyVaultAnswer::Status::Found ? m_vault->lookup() : stored;
    if (back.status == KeyVaultAnswer::Status::Found && back.key == fileKey) {
        if (QFile::remove(path))
            qCInfo(lcStoreKey).noquote() << QStringLiteral("The secret store's key moved into %1; %2 was deleted")
                                                .arg(m_vault->describe(), path);
        return;
    }
    qCWarning(lcStoreKey).noquote() << QStringLiteral("The secret store's key could not move into %1 (%2); %3 is kept")
                                           .arg(m_vault->describe(),
                                                back.status == KeyVaultAnswer::Status::Found ? QStringLiteral("it read back otherwise")
                                                                                             : back.error,
                                                path);
}

QByteArray KeyFileDataProtector::protect(const QByteArray &plain)
{
    const QByteArray key = this->key(Create::Always);
    if (key.isEmpty())
        fail(kErrorNoKey, true);
    QByteArray out(1 + kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    out[0] = kVersion;
    auto *nonce = reinterpret_cast<unsigned char *>(out.data() + 1);
    auto *cipher = nonce + kNonceSize;
    if (RAND_bytes(nonce, kNonceSize) != 1)
        fail(kErrorInvalidData, true);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nonce) != 1
        || EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1)
        fail(kErrorInvalidData, true);
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1)
        fail(kErrorInvalidData, true);
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + total) != 1)
        fail(kErrorInvalidData, true);
    return out;
}

QByteArray KeyFileDataProtector::unprotect(const QByteArray &sealed)
{
    if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kVersion)
        fail(kErrorInvalidData, false);
    const QByteArray key = this->key(Create::Never);
    if (key.isEmpty())
        fail(kErrorNoKey, false);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData() + 1);
    const auto *cipher = nonce + kNonceSize;
    const int cipherSize = int(sealed.size()) - 1 - kNonceSize - kTagSize;
    QByteArray tag = sealed.right(kTagSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nonce) != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, cipher, cipherSize) != 1)
        fail(kErrorInvalidData, false);
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &len) != 1)
        fail(kErrorInvalidData, false);
    total += len;
    plain.truncate(total);
    return plain;
}

} // namespace nolu
