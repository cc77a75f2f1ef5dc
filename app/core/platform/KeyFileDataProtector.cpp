#include "core/platform/KeyFileDataProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <memory>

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
} // namespace

KeyFileDataProtector::KeyFileDataProtector(std::function<QString()> keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

QByteArray KeyFileDataProtector::loadKey(bool createIfMissing)
{
    const QString path = m_keyFilePath();
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray key = f.read(kKeySize + 1);
        if (key.size() == kKeySize)
            return key;
        if (!createIfMissing)
            return {};
        // A damaged key can open nothing; replace it so new secrets can be kept.
        f.close();
        QFile::remove(path);
    } else if (f.exists() || !createIfMissing) {
        return {};
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return {};
    if (!writeKeyFile(path, key)) {
        // Another process may have won the race: use its key.
        QFile again(path);
        if (again.open(QIODevice::ReadOnly)) {
            const QByteArray theirs = again.read(kKeySize + 1);
            if (theirs.size() == kKeySize)
                return theirs;
        }
        return {};
    }
    return key;
}

QByteArray KeyFileDataProtector::protect(const QByteArray &plain)
{
    const QByteArray key = loadKey(true);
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
    const QByteArray key = loadKey(false);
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
