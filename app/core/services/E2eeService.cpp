#include "core/services/E2eeService.h"

#include "core/config/AppConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcE2ee, "nolu.e2ee")

namespace nolu {

namespace {
constexpr char kMarker[] = "__nolu_e2ee__";

struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// The reason of a failure, never holding a key or a text.
struct Failure {
    QString reason;
};
} // namespace

// Fetched once: an implicit fetch on every message costs more than the AES.
struct E2eeService::Cipher {
    std::unique_ptr<EVP_CIPHER, CipherFree> ctr{EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr)};
    std::unique_ptr<EVP_CIPHER, CipherFree> gcm{EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx{EVP_CIPHER_CTX_new()};
};

E2eeService &E2eeService::instance()
{
    static E2eeService service(AppConfig::current().e2eeSalt);
    return service;
}

E2eeService::E2eeService(QString salt, RandomSource random)
    : m_salt(std::move(salt)), m_saltUtf8(m_salt.toUtf8()), m_random(std::move(random)),
      m_cipher(std::make_unique<Cipher>())
{
    if (!m_random)
        m_random = [](unsigned char *out, int length) { return RAND_bytes(out, length) == 1; };
}

E2eeService::~E2eeService() = default;

bool E2eeService::isEncrypted(const QString &text)
{
    return !text.isEmpty() && text.front() == QLatin1Char('{') && text.contains(QLatin1String(kMarker));
}

QByteArray E2eeService::deriveConversationKey(const QString &conversationId)
{
    const QString cacheKey = conversationId + QStringLiteral("||");
    const auto it = m_keys.constFind(cacheKey);
    if (it != m_keys.constEnd())
        return *it;

    const QByteArray input = (m_salt + QStringLiteral("|conv:") + conversationId + QStringLiteral("||")).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!HMAC(EVP_sha256(), m_saltUtf8.constData(), int(m_saltUtf8.size()),
              reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()), digest,
              &digestLength)
        || digestLength < unsigned(kKeyLength))
        return {}; // not cached: the next call tries again
    QByteArray key(reinterpret_cast<const char *>(digest), kKeyLength);
    OPENSSL_cleanse(digest, sizeof digest);
    m_keys.insert(cacheKey, key);
    return key;
}

std::optional<QByteArray> E2eeService::applyKeystream(const QByteArray &key, const QByteArray &iv,
                                                      const QByteArray &data)
{
    if (iv.isEmpty() || key.size() != kKeyLength)
        return std::nullopt;
    EVP_CIPHER_CTX *ctx = m_cipher->ctx.get();
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    bool ok = false;
    if (iv.size() == kIvLength) {
        // GCM's first block of text uses counter 2 (counter 1 masks the tag).
        unsigned char counter[16];
        memcpy(counter, iv.constData(), kIvLength);
        counter[12] = 0;
        counter[13] = 0;
        counter[14] = 0;
        counter[15] = 2;
        ok = m_cipher->ctr && EVP_EncryptInit_ex2(ctx, m_cipher->ctr.get(), k, counter, nullptr) == 1;
    } else {
        // Other IV lengths: GCM derives the counter from GHASH of the IV;
        // the tag is never computed or checked.
        ok = m_cipher->gcm && EVP_EncryptInit_ex2(ctx, m_cipher->gcm.get(), nullptr, nullptr, nullptr) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1
            && EVP_EncryptInit_ex2(ctx, nullptr, k, reinterpret_cast<const unsigned char *>(iv.constData()),
                                   nullptr)
                == 1;
    }
    if (!ok)
        return std::nullopt;
    QByteArray out(data.size(), Qt::Uninitialized);
    qsizetype done = 0;
    // EVP takes int lengths: feed long texts in slices.
    while (done < data.size()) {
        const int slice = int(std::min<qsizetype>(data.size() - done, 1 << 30));
        int written = 0;
        if (EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()) + done, &written,
                              reinterpret_cast<const unsigned char *>(data.constData()) + done, slice)
                != 1
            || written != slice)
            return std::nullopt;
        done += slice;
    }
    return out;
}

std::optional<QString> E2eeService::encryptMessage(const QString &plainText, const QString &conversationId)
{
    if (plainText.isEmpty() || isEncrypted(plainText))
        return plainText;
    const auto fail = [](const char *reason) -> std::optional<QString> {
        qCDebug(lcE2ee).noquote() << "[E2eeService] encryptMessage failed:" << reason;
        return std::nullopt;
    };
    const QByteArray key = deriveConversationKey(conversationId);
    if (key.isEmpty())
        return fail("key derivation failed");
    QByteArray iv(kIvLength, Qt::Uninitialized);
    if (!m_random(reinterpret_cast<unsigned char *>(iv.data()), kIvLength))
        return fail("no random bytes for the IV");
    const auto ct = applyKeystream(key, iv, plainText.toUtf8());
    if (!ct)
        return fail("cipher failed");

    const QByteArray ivB64 = iv.toBase64();
    const QByteArray ctB64 = ct->toBase64();
    static constexpr char kHead[] = "{\"__nolu_e2ee__\":1,\"iv\":\"";
    static constexpr char kMiddle[] = "\",\"ct\":\"";
    static constexpr char kTail[] = "\"}";
    QByteArray payload;
    payload.reserve(qsizetype(sizeof kHead + sizeof kMiddle + sizeof kTail) + ivB64.size() + ctB64.size());
    payload.append(kHead).append(ivB64).append(kMiddle).append(ctB64).append(kTail);
    return QString::fromLatin1(payload);
}

QString E2eeService::decryptMessage(const QString &text, const QString &conversationId)
{
    if (!isEncrypted(text))
        return text;
    const auto fail = [&text](const QString &reason) {
        qCDebug(lcE2ee).noquote() << "[E2eeService] decryptMessage failed, returning raw:" << reason;
        return text;
    };
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON (%1)").arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject object = doc.object();
    const QJsonValue ivValue = object.value(QLatin1String("iv"));
    const QJsonValue ctValue = object.value(QLatin1String("ct"));
    if (!ivValue.isString() || !ctValue.isString())
        return fail(QStringLiteral("\"iv\" or \"ct\" is missing or not a text"));
    const auto iv = QByteArray::fromBase64Encoding(ivValue.toString().toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    const auto ct = QByteArray::fromBase64Encoding(ctValue.toString().toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    if (!iv || !ct)
        return fail(QStringLiteral("bad Base64"));
    if (iv.decoded.isEmpty())
        return fail(QStringLiteral("empty IV"));
    const QByteArray key = deriveConversationKey(conversationId);
    if (key.isEmpty())
        return fail(QStringLiteral("key derivation failed"));
    const auto plain = applyKeystream(key, iv.decoded, ct.decoded);
    if (!plain)
        return fail(QStringLiteral("cipher failed"));
    return QString::fromUtf8(*plain);
}

} // namespace nolu
