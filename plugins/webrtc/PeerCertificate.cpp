#include "plugins/webrtc/PeerCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QRegularExpression>

#include <memory>

namespace nolu::plugins::webrtc {

namespace {
// SDP hash names (the IANA "Hash Function Textual Names") onto OpenSSL's; the
// weaker md2 and md5 are not trusted.
const EVP_MD *digestNamed(const QString &algorithm)
{
    if (algorithm == QLatin1String("sha-1"))
        return EVP_sha1();
    if (algorithm == QLatin1String("sha-224"))
        return EVP_sha224();
    if (algorithm == QLatin1String("sha-256"))
        return EVP_sha256();
    if (algorithm == QLatin1String("sha-384"))
        return EVP_sha384();
    if (algorithm == QLatin1String("sha-512"))
        return EVP_sha512();
    return nullptr;
}
} // namespace

QList<SdpFingerprint> sdpFingerprints(const QString &sdp)
{
    static const QRegularExpression hexPairs(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2})*$"));
    QList<SdpFingerprint> out;
    for (const auto &raw : sdp.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("a=fingerprint:")))
            continue;
        const auto parts = line.mid(14).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2 || !hexPairs.match(parts[1]).hasMatch())
            continue;
        out.append(SdpFingerprint{parts[0].toLower(), QByteArray::fromHex(parts[1].toLatin1())});
    }
    return out;
}

std::optional<QByteArray> certificateDigest(const QByteArray &pem, const QString &algorithm)
{
    const EVP_MD *md = digestNamed(algorithm);
    if (!md || pem.isEmpty())
        return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        return std::nullopt;
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert)
        return std::nullopt;
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert.get(), md, buffer, &length) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(buffer), int(length));
}

PeerCheck checkPeerCertificate(const QByteArray &pem, const QString &sdp)
{
    bool checked = false;
    for (const auto &f : sdpFingerprints(sdp)) {
        if (!digestNamed(f.algorithm))
            continue;
        const auto digest = certificateDigest(pem, f.algorithm);
        if (!digest)
            return PeerCheck::BadCertificate;
        if (*digest != f.digest)
            return PeerCheck::Mismatch;
        checked = true;
    }
    return checked ? PeerCheck::Match : PeerCheck::NoUsableFingerprint;
}

QString peerCheckText(PeerCheck check)
{
    switch (check) {
    case PeerCheck::Match:
        return QStringLiteral("the certificate matches the fingerprint");
    case PeerCheck::Mismatch:
        return QStringLiteral("the certificate does not match the fingerprint");
    case PeerCheck::NoUsableFingerprint:
        return QStringLiteral("the description has no fingerprint of a known algorithm");
    case PeerCheck::BadCertificate:
        return QStringLiteral("the certificate cannot be read");
    }
    return {};
}

PeerTrust::Verdict PeerTrust::expect(const QString &sdp)
{
    std::lock_guard lock(m_mutex);
    m_sdp = sdp;
    return decide();
}

PeerTrust::Verdict PeerTrust::received(const QByteArray &pem)
{
    std::lock_guard lock(m_mutex);
    m_pem = pem;
    return decide();
}

QString PeerTrust::reason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

PeerTrust::Verdict PeerTrust::decide()
{
    // A refusal is final: a later description or handshake does not lift it.
    if (m_verdict.load() == Verdict::Refused)
        return Verdict::Refused;
    if (!m_sdp || !m_pem)
        return m_verdict.load();
    const PeerCheck check = checkPeerCertificate(*m_pem, *m_sdp);
    m_reason = peerCheckText(check);
    m_verdict = check == PeerCheck::Match ? Verdict::Trusted : Verdict::Refused;
    return m_verdict.load();
}

} // namespace nolu::plugins::webrtc
