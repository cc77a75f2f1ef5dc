#include "core/services/E2eeService.h"

#include "core/config/AppConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtEndian>

#include <array>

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
} // namespace

// Fetched once: an implicit fetch on every message costs more than the AES.
struct E2eeService::Cipher {
    // Counter mode is built on the block cipher: the counter blocks are
    // written here and encrypted in one call, so the 32-bit counter wraps as
    // GCM's does and a new message needs no new cipher set-up.
    std::unique_ptr<EVP_CIPHER, CipherFree> ecb{EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ecbCtx{EVP_CIPHER_CTX_new()};
    QByteArray ecbKey; // the key ecbCtx holds (one conversation after another reuses it)
    std::unique_ptr<EVP_CIPHER, CipherFree> gcm{EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> gcmCtx{EVP_CIPHER_CTX_new()};
    std::array<unsigned char, 4096> blocks{};
};

namespace {
constexpr qsizetype kIvPoolSize = 12 * 256;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

qsizetype base64Length(qsizetype bytes)
{
    return (bytes + 2) / 3 * 4;
}

// Standard Base64 with "=" padding, written straight into the payload text.
QChar *writeBase64(const QByteArray &in, QChar *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    const qsizetype n = in.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 g = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        *out++ = QLatin1Char(kBase64Alphabet[(g >> 18) & 63]);
        *out++ = QLatin1Char(kBase64Alphabet[(g >> 12) & 63]);
        *out++ = QLatin1Char(kBase64Alphabet[(g >> 6) & 63]);
        *out++ = QLatin1Char(kBase64Alphabet[g & 63]);
    }
    if (const qsizetype rest = n - i) {
        const quint32 g = (quint32(p[i]) << 16) | (rest == 2 ? quint32(p[i + 1]) << 8 : 0);
        *out++ = QLatin1Char(kBase64Alphabet[(g >> 18) & 63]);
        *out++ = QLatin1Char(kBase64Alphabet[(g >> 12) & 63]);
        *out++ = rest == 2 ? QLatin1Char(kBase64Alphabet[(g >> 6) & 63]) : QLatin1Char('=');
        *out++ = QLatin1Char('=');
    }
    return out;
}

// Standard Base64 with padding, the form this client writes; std::nullopt
// for anything else, which the caller then hands to Qt's decoder.
std::optional<QByteArray> decodePaddedBase64(QStringView in)
{
    static const auto table = [] {
        std::array<signed char, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[size_t(kBase64Alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (in.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (!in.isEmpty() && in.back() == u'=')
        padding = (in.size() >= 2 && in[in.size() - 2] == u'=') ? 2 : 1;
    QByteArray out((in.size() / 4) * 3 - padding, Qt::Uninitialized);
    char *o = out.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < in.size(); i += 4) {
        quint32 group = 0;
        const bool last = i + 4 == in.size();
        for (int j = 0; j < 4; ++j) {
            const char16_t c = in[i + j].unicode();
            int v;
            if (last && c == u'=' && j >= 4 - padding)
                v = 0;
            else if (c >= 128 || (v = table[c]) < 0)
                return std::nullopt;
            group = (group << 6) | quint32(v);
        }
        const char bytes[3] = {char(group >> 16), char(group >> 8), char(group)};
        const qsizetype n = std::min<qsizetype>(3, out.size() - written);
        memcpy(o + written, bytes, size_t(n));
        written += n;
    }
    return out;
}

std::optional<QByteArray> decodeBase64(QStringView in)
{
    if (auto fast = decodePaddedBase64(in))
        return fast;
    auto slow = QByteArray::fromBase64Encoding(in.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!slow)
        return std::nullopt;
    return std::move(slow.decoded);
}

// Reads the payload in exactly the form this client writes: the two fields
// decode as padded Base64 (so they hold no quote, escape or space). Anything
// else (other member order, white space, escapes) goes to the JSON parser.
bool readCanonical(const QString &text, std::optional<QByteArray> &iv, std::optional<QByteArray> &ct)
{
    static const QString head = QStringLiteral("{\"__nolu_e2ee__\":1,\"iv\":\"");
    static const QString middle = QStringLiteral("\",\"ct\":\"");
    static const QString tail = QStringLiteral("\"}");
    if (!text.startsWith(head) || !text.endsWith(tail))
        return false;
    const qsizetype split = text.indexOf(middle, head.size());
    const qsizetype ctStart = split + middle.size();
    if (split < 0 || ctStart > text.size() - tail.size())
        return false;
    const QStringView view(text);
    iv = decodePaddedBase64(view.mid(head.size(), split - head.size()));
    ct = decodePaddedBase64(view.mid(ctStart, text.size() - tail.size() - ctStart));
    return iv && ct;
}
} // namespace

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
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    QByteArray out(data.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());

    if (iv.size() != kIvLength) {
        // Other IV lengths: GCM derives the counter from GHASH of the IV;
        // the tag is never computed or checked.
        EVP_CIPHER_CTX *ctx = m_cipher->gcmCtx.get();
        if (!m_cipher->gcm || EVP_EncryptInit_ex2(ctx, m_cipher->gcm.get(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1
            || EVP_EncryptInit_ex2(ctx, nullptr, k, reinterpret_cast<const unsigned char *>(iv.constData()), nullptr)
                != 1)
            return std::nullopt;
        // EVP takes int lengths: feed long texts in slices.
        for (qsizetype done = 0; done < data.size();) {
            const int slice = int(std::min<qsizetype>(data.size() - done, 1 << 30));
            int written = 0;
            if (EVP_EncryptUpdate(ctx, o + done, &written, in + done, slice) != 1 || written != slice)
                return std::nullopt;
            done += slice;
        }
        return out;
    }

    EVP_CIPHER_CTX *ctx = m_cipher->ecbCtx.get();
    if (m_cipher->ecbKey.isEmpty() || m_cipher->ecbKey != key) {
        m_cipher->ecbKey.clear();
        if (!m_cipher->ecb || EVP_EncryptInit_ex2(ctx, m_cipher->ecb.get(), k, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
            return std::nullopt;
        m_cipher->ecbKey = key;
    }
    unsigned char *blocks = m_cipher->blocks.data();
    const qsizetype capacity = qsizetype(m_cipher->blocks.size());
    // GCM's first block of text uses counter 2 (counter 1 masks the tag).
    quint32 counter = 2;
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype chunk = std::min(capacity, data.size() - done);
        const int blockBytes = int((chunk + 15) / 16 * 16);
        for (int b = 0; b < blockBytes; b += 16, ++counter) {
            memcpy(blocks + b, iv.constData(), kIvLength);
            qToBigEndian(counter, blocks + b + kIvLength);
        }
        int written = 0;
        if (EVP_EncryptUpdate(ctx, blocks, &written, blocks, blockBytes) != 1 || written != blockBytes) {
            m_cipher->ecbKey.clear();
            return std::nullopt;
        }
        for (qsizetype i = 0; i < chunk; ++i)
            o[done + i] = in[done + i] ^ blocks[i];
        // The keystream would give the text back to whoever reads this memory.
        OPENSSL_cleanse(blocks, size_t(blockBytes));
        done += chunk;
    }
    return out;
}

bool E2eeService::nextIv(unsigned char *out)
{
    if (m_ivPoolUsed + kIvLength > m_ivPool.size()) {
        m_ivPool.resize(kIvPoolSize);
        m_ivPoolUsed = 0;
        if (!m_random(reinterpret_cast<unsigned char *>(m_ivPool.data()), int(m_ivPool.size()))) {
            m_ivPool.clear();
            return false;
        }
    }
    memcpy(out, m_ivPool.constData() + m_ivPoolUsed, kIvLength);
    // Each IV is handed out once.
    memset(m_ivPool.data() + m_ivPoolUsed, 0, kIvLength);
    m_ivPoolUsed += kIvLength;
    return true;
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
    if (!nextIv(reinterpret_cast<unsigned char *>(iv.data())))
        return fail("no random bytes for the IV");
    const auto ct = applyKeystream(key, iv, plainText.toUtf8());
    if (!ct)
        return fail("cipher failed");

    // One allocation for the whole payload text.
    static const QString head = QStringLiteral("{\"__nolu_e2ee__\":1,\"iv\":\"");
    static const QString middle = QStringLiteral("\",\"ct\":\"");
    static const QString tail = QStringLiteral("\"}");
    QString payload(head.size() + base64Length(iv.size()) + middle.size() + base64Length(ct->size()) + tail.size(),
                    Qt::Uninitialized);
    QChar *out = payload.data();
    out = std::copy(head.cbegin(), head.cend(), out);
    out = writeBase64(iv, out);
    out = std::copy(middle.cbegin(), middle.cend(), out);
    out = writeBase64(*ct, out);
    std::copy(tail.cbegin(), tail.cend(), out);
    return payload;
}

QString E2eeService::decryptMessage(const QString &text, const QString &conversationId)
{
    if (!isEncrypted(text))
        return text;
    const auto fail = [&text](const QString &reason) {
        qCDebug(lcE2ee).noquote() << "[E2eeService] decryptMessage failed, returning raw:" << reason;
        return text;
    };
    std::optional<QByteArray> iv;
    std::optional<QByteArray> ct;
    if (!readCanonical(text, iv, ct)) {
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
        iv = decodeBase64(ivValue.toString());
        ct = decodeBase64(ctValue.toString());
    }
    if (!iv || !ct)
        return fail(QStringLiteral("bad Base64"));
    if (iv->isEmpty())
        return fail(QStringLiteral("empty IV"));
    const QByteArray key = deriveConversationKey(conversationId);
    if (key.isEmpty())
        return fail(QStringLiteral("key derivation failed"));
    const auto plain = applyKeystream(key, *iv, *ct);
    if (!plain)
        return fail(QStringLiteral("cipher failed"));
    return QString::fromUtf8(*plain);
}

} // namespace nolu
