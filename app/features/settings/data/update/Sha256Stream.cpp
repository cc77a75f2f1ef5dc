/*
 * Wraps an OpenSSL digest context: the constructor starts it, add() feeds it and hexDigest()
 * closes it, with OpenSSL failures thrown as exceptions. ofFile() runs that sequence over a file
 * and reports a file it can't open or read as an empty optional instead.
 */
#include "features/settings/data/update/Sha256Stream.h"

#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>

namespace nolu::update {

struct Sha256Stream::Ctx {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : m_ctx(std::make_unique<Ctx>())
{
    // If this throws, m_ctx is already built, so its destructor still frees the context.
    if (!m_ctx->md || EVP_DigestInit_ex(m_ctx->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(const char *data, qint64 size)
{
    if (size > 0 && EVP_DigestUpdate(m_ctx->md, data, size_t(size)) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

QString Sha256Stream::hexDigest()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_ctx->md, out, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex());
}

std::optional<QString> Sha256Stream::ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256Stream hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        // Zero means the end of the file, so an empty file still gets a digest, that of no bytes.
        if (n == 0)
            break;
        hash.add(buffer.constData(), n);
    }
    return hash.hexDigest();
}

} // namespace nolu::update
