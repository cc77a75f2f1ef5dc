#include "core/services/E2eeService.h"

#include "core/config/AppConfig.h"
#include "core/services/E2eeAesCtr.h"
#include "core/services/E2eeCodec.h"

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
    // GCM's does and a new message needs no new cipher set-up (re-loading an
    // IV into an EVP context costs more than the AES of a short message).
    std::unique_ptr<EVP_CIPHER, CipherFree> ecb{EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ecbCtx{EVP_CIPHER_CTX_new()};
    std::array<unsigned char, 16> ecbKey{}; // the key ecbCtx (or aes) holds, when ecbKeyLoaded
    bool ecbKeyLoaded = false;
    // The processor's AES instructions, when it has them: no call layers and
    // no keystream in memory.
    explicit Cipher(bool processorAes) : useAes(processorAes && e2ee::AesCtr::available()) {}
    const bool useAes;
    e2ee::AesCtr aes;
    std::array<unsigned char, 4096> blocks{};
    std::unique_ptr<EVP_CIPHER, CipherFree> gcm{EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr)};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> gcmCtx{EVP_CIPHER_CTX_new()};
    // Room for the bytes of a usual message, so that neither direction
    // allocates more than its result; longer texts take a buffer of their own.
    std::array<unsigned char, 16384> scratch;
};

namespace {
// OpenSSL's generator costs a fixed ~2 us per call: 1024 IVs per call make it
// ~4 ns per message (256 per call: ~10 ns).
constexpr qsizetype kIvPoolSize = 12 * 1024;

// The v1 payload around its two Base64 fields.
constexpr char16_t kHead[] = u"{\"__nolu_e2ee__\":1,\"iv\":\"";
constexpr char16_t kMiddle[] = u"\",\"ct\":\"";
constexpr char16_t kTail[] = u"\"}";
constexpr qsizetype kHeadLength = std::size(kHead) - 1;
constexpr qsizetype kMiddleLength = std::size(kMiddle) - 1;
constexpr qsizetype kTailLength = std::size(kTail) - 1;
constexpr qsizetype kIvBase64Length = e2ee::base64Length(E2eeService::kIvLength);

// A buffer of `size` bytes: the service's scratch when it fits.
class Buffer {
public:
    Buffer(unsigned char *scratch, qsizetype scratchSize, qsizetype size)
        : m_data(size <= scratchSize ? scratch : (m_own = std::make_unique<unsigned char[]>(size_t(size))).get())
    {
    }
    unsigned char *data() const { return m_data; }

private:
    std::unique_ptr<unsigned char[]> m_own;
    unsigned char *m_data;
};

// A text of `size` characters for the caller to write: its storage taken
// straight costs a few ns less per message than QString(size,
// Qt::Uninitialized).
QString newText(qsizetype size)
{
    auto [header, chars] = QTypedArrayData<char16_t>::allocate(size + 1);
    Q_CHECK_PTR(header);
    chars[size] = u'\0';
    return QString(QStringPrivate(header, chars, size));
}

// The v1 payload in one allocation around the IV's Base64 and the
// `ctChars` characters writeCt(out) puts at `out` (returning their end, or
// nullptr to give up: std::nullopt then).
template <typename WriteCt>
std::optional<QString> payloadOf(const char16_t *ivBase64, qsizetype ctChars, WriteCt &&writeCt)
{
    QString payload = newText(kHeadLength + kIvBase64Length + kMiddleLength + ctChars + kTailLength);
    // data_ptr(): a new text needs no detach check.
    char16_t *out = payload.data_ptr().data();
    out = std::copy_n(kHead, kHeadLength, out);
    out = std::copy_n(ivBase64, kIvBase64Length, out);
    out = std::copy_n(kMiddle, kMiddleLength, out);
    out = writeCt(out);
    if (!out)
        return std::nullopt;
    std::copy_n(kTail, kTailLength, out);
    return payload;
}

// The text of UTF-8 bytes that were widened one to a character, through
// `bytes` (room for `size`); both are cleared after.
QString utf8Text(char16_t *widened, unsigned char *bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(widened[i]);
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes), size);
    OPENSSL_cleanse(bytes, size_t(size));
    OPENSSL_cleanse(widened, size_t(size) * sizeof(char16_t));
    return text;
}

// Base64 as this client writes it, else whatever Qt's strict decoder takes.
std::optional<QByteArray> decodeBase64(QStringView in)
{
    QByteArray out(in.size() / 4 * 3, Qt::Uninitialized);
    const qsizetype n = e2ee::decodeBase64Strict(in, reinterpret_cast<unsigned char *>(out.data()));
    if (n >= 0) {
        out.truncate(n);
        return out;
    }
    auto slow = QByteArray::fromBase64Encoding(in.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!slow)
        return std::nullopt;
    return std::move(slow.decoded);
}
} // namespace

E2eeService &E2eeService::instance()
{
    static E2eeService service(AppConfig::current().e2eeSalt);
    return service;
}

E2eeService::E2eeService(QString salt, RandomSource random, bool processorAes)
    : m_salt(std::move(salt)), m_saltUtf8(m_salt.toUtf8()), m_random(std::move(random)),
      m_cipher(std::make_unique<Cipher>(processorAes))
{
    if (!m_random)
        m_random = [](unsigned char *out, int length) { return RAND_bytes(out, length) == 1; };
}

E2eeService::~E2eeService()
{
    OPENSSL_cleanse(m_cipher->ecbKey.data(), m_cipher->ecbKey.size());
}

bool E2eeService::isEncrypted(const QString &text)
{
    return !text.isEmpty() && text.front() == QLatin1Char('{') && text.contains(QLatin1String(kMarker));
}

inline const QByteArray &E2eeService::keyFor(const QString &conversationId)
{
    // Messages come conversation by conversation: the last key answers
    // without building the cache key.
    // A shared copy of the same id is recognised without comparing it.
    const bool same = !m_lastKey.isEmpty()
        && ((conversationId.constData() == m_lastConversation.constData()
             && conversationId.size() == m_lastConversation.size())
            || conversationId == m_lastConversation);
    if (!same) {
        m_lastKey = deriveConversationKey(conversationId);
        m_lastConversation = conversationId;
    }
    return m_lastKey;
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

inline bool E2eeService::loadKey(const QByteArray &key)
{
    // Messages come conversation by conversation: mostly the key is loaded.
    // Compared as two words (a call to memcmp costs more).
    if (m_cipher->ecbKeyLoaded && key.size() == kKeyLength) {
        quint64 loaded[2], given[2];
        memcpy(loaded, m_cipher->ecbKey.data(), kKeyLength);
        memcpy(given, key.constData(), kKeyLength);
        if (((loaded[0] ^ given[0]) | (loaded[1] ^ given[1])) == 0)
            return true;
    }
    return loadNewKey(key);
}

bool E2eeService::loadNewKey(const QByteArray &key)
{
    if (key.size() != kKeyLength || (!m_cipher->useAes && !m_cipher->ecb))
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    m_cipher->ecbKeyLoaded = false;
    if (m_cipher->useAes) {
        m_cipher->aes.setKey(k);
        memcpy(m_cipher->ecbKey.data(), k, kKeyLength);
        m_cipher->ecbKeyLoaded = true;
        return true;
    }
    if (EVP_EncryptInit_ex2(m_cipher->ecbCtx.get(), m_cipher->ecb.get(), k, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(m_cipher->ecbCtx.get(), 0) != 1)
        return false;
    memcpy(m_cipher->ecbKey.data(), k, kKeyLength);
    m_cipher->ecbKeyLoaded = true;
    return true;
}

bool E2eeService::fillKeystream(const unsigned char *iv, quint32 firstCounter, int blockBytes)
{
    unsigned char *blocks = m_cipher->blocks.data();
    // A counter block is the IV and the big-endian counter: two 64-bit words.
    quint64 ivHead;
    quint32 ivTail;
    memcpy(&ivHead, iv, 8);
    memcpy(&ivTail, iv + 8, 4);
    quint32 counter = firstCounter;
    for (int b = 0; b < blockBytes; b += 16, ++counter) {
        const quint64 tail = quint64(ivTail) | (quint64(qToBigEndian(counter)) << 32);
        memcpy(blocks + b, &ivHead, 8);
        memcpy(blocks + b + 8, &tail, 8);
    }
    int written = 0;
    if (EVP_EncryptUpdate(m_cipher->ecbCtx.get(), blocks, &written, blocks, blockBytes) != 1
        || written != blockBytes) {
        OPENSSL_cleanse(blocks, size_t(blockBytes));
        m_cipher->ecbKeyLoaded = false;
        return false;
    }
    return true;
}

bool E2eeService::keystreamInPlace(const QByteArray &key, const unsigned char *iv, unsigned char *data, qsizetype size,
                                   quint32 firstCounter)
{
    if (!loadKey(key))
        return false;
    if (m_cipher->useAes) {
        m_cipher->aes.xorInPlace(iv, firstCounter, data, size);
        return true;
    }
    const qsizetype capacity = qsizetype(m_cipher->blocks.size());
    quint32 counter = firstCounter;
    for (qsizetype done = 0; done < size;) {
        const qsizetype chunk = std::min(capacity, size - done);
        const int blockBytes = int((chunk + 15) / 16 * 16);
        if (!fillKeystream(iv, counter, blockBytes))
            return false;
        counter += quint32(blockBytes / 16); // wraps at 32 bits, as GCM's counter does
        // Cleared as it is used: the keystream would give the text back to
        // whoever reads this memory.
        e2ee::xorAndClear(data + done, m_cipher->blocks.data(), chunk, blockBytes);
        done += chunk;
    }
    return true;
}

std::optional<QByteArray> E2eeService::applyKeystream(const QByteArray &key, const QByteArray &iv,
                                                      const QByteArray &data)
{
    if (iv.isEmpty() || key.size() != kKeyLength)
        return std::nullopt;
    QByteArray out(data.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (iv.size() == kIvLength) {
        if (!data.isEmpty())
            memcpy(o, data.constData(), size_t(data.size()));
        // GCM's first block of text uses counter 2 (counter 1 masks the tag).
        if (!keystreamInPlace(key, reinterpret_cast<const unsigned char *>(iv.constData()), o, out.size(), 2))
            return std::nullopt;
        return out;
    }

    // Other IV lengths: GCM derives the counter from GHASH of the IV; the
    // tag is never computed or checked.
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    EVP_CIPHER_CTX *ctx = m_cipher->gcmCtx.get();
    if (!m_cipher->gcm || EVP_EncryptInit_ex2(ctx, m_cipher->gcm.get(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1
        || EVP_EncryptInit_ex2(ctx, nullptr, k, reinterpret_cast<const unsigned char *>(iv.constData()), nullptr) != 1)
        return std::nullopt;
    for (qsizetype done = 0; done < data.size();) {
        const int slice = int(std::min<qsizetype>(data.size() - done, 1 << 30));
        int written = 0;
        if (EVP_EncryptUpdate(ctx, o + done, &written, in + done, slice) != 1 || written != slice)
            return std::nullopt;
        done += slice;
    }
    return out;
}

inline bool E2eeService::nextIv(unsigned char *out, char16_t *base64)
{
    if (m_ivPoolUsed + kIvLength > m_ivPool.size() && !refillIvPool())
        return false;
    char16_t *chars = m_ivPoolBase64.data() + m_ivPoolUsed / 3 * 4;
    memcpy(out, m_ivPool.constData() + m_ivPoolUsed, kIvLength);
    memcpy(base64, chars, kIvBase64Length * sizeof(char16_t));
    // Each IV is handed out once.
    memset(m_ivPool.data() + m_ivPoolUsed, 0, kIvLength);
    memset(chars, 0, kIvBase64Length * sizeof(char16_t));
    m_ivPoolUsed += kIvLength;
    return true;
}

bool E2eeService::refillIvPool()
{
    m_ivPool.resize(kIvPoolSize);
    m_ivPoolUsed = 0;
    if (!m_random(reinterpret_cast<unsigned char *>(m_ivPool.data()), int(m_ivPool.size()))) {
        m_ivPool.clear();
        return false;
    }
    // Twelve bytes are whole Base64 groups: the pool's Base64 is that of
    // each IV in turn, written here at once instead of per message.
    m_ivPoolBase64.resize(size_t(e2ee::base64Length(kIvPoolSize)));
    e2ee::encodeBase64(reinterpret_cast<const unsigned char *>(m_ivPool.constData()), kIvPoolSize,
                       m_ivPoolBase64.data());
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
    const QByteArray &key = keyFor(conversationId);
    if (key.isEmpty())
        return fail("key derivation failed");
    unsigned char iv[kIvLength];
    char16_t ivBase64[kIvBase64Length];
    if (!nextIv(iv, ivBase64))
        return fail("no random bytes for the IV");

    const bool fused = m_cipher->useAes && m_cipher->aes.fusesBase64();
    if (fused) {
        if (!loadKey(key))
            return fail("cipher failed");
        // An ASCII text goes to Base64 in one pass.
        auto payload = payloadOf(ivBase64, e2ee::base64Length(plainText.size()), [&](char16_t *out) {
            return m_cipher->aes.narrowXorBase64(iv, 2, reinterpret_cast<const char16_t *>(plainText.constData()),
                                                 plainText.size(), out);
        });
        if (payload)
            return payload;
        // Not ASCII: through the UTF-8 bytes below.
    }

    // The UTF-8 bytes, encrypted where they lie.
    Buffer ascii(m_cipher->scratch.data(), qsizetype(m_cipher->scratch.size()), plainText.size());
    QByteArray utf8;
    unsigned char *bytes = ascii.data();
    qsizetype size = plainText.size();
    bool isAscii;
    bool encrypted = false;
    if (m_cipher->useAes) {
        // Narrowed and encrypted in one pass.
        if (!loadKey(key))
            return fail("cipher failed");
        isAscii = !fused
            && m_cipher->aes.narrowXor(iv, 2, reinterpret_cast<const char16_t *>(plainText.constData()), size, bytes);
        encrypted = isAscii;
    } else {
        isAscii = e2ee::narrowAscii(plainText, bytes);
    }
    if (!isAscii) {
        // The ASCII start of the text was written before the rest showed.
        OPENSSL_cleanse(bytes, size_t(plainText.size()));
        utf8 = plainText.toUtf8();
        bytes = reinterpret_cast<unsigned char *>(utf8.data());
        size = utf8.size();
    }
    if (!encrypted && !keystreamInPlace(key, iv, bytes, size, 2))
        return fail("cipher failed");
    return payloadOf(ivBase64, e2ee::base64Length(size),
                     [&](char16_t *out) { return e2ee::encodeBase64(bytes, size, out); });
}

std::optional<QString> E2eeService::decryptCanonical(const QString &text, const QString &conversationId)
{
    // Exactly the form this client writes with a 12-byte IV; the fields
    // then decode as strict Base64, so they hold no quote, escape or space
    // and the text is that JSON object.
    const qsizetype ctStart = kHeadLength + kIvBase64Length + kMiddleLength;
    const qsizetype ctLength = text.size() - ctStart - kTailLength;
    const auto *c = reinterpret_cast<const char16_t *>(text.constData());
    if (ctLength < 0 || memcmp(c, kHead, sizeof kHead - sizeof(char16_t)) != 0
        || memcmp(c + kHeadLength + kIvBase64Length, kMiddle, sizeof kMiddle - sizeof(char16_t)) != 0
        || memcmp(c + text.size() - kTailLength, kTail, sizeof kTail - sizeof(char16_t)) != 0)
        return std::nullopt;
    unsigned char iv[kIvBase64Length / 4 * 3];
    if (e2ee::decodeBase64Strict(QStringView(c + kHeadLength, kIvBase64Length), iv) != kIvLength)
        return std::nullopt;
    const QByteArray &key = keyFor(conversationId);
    if (key.isEmpty() || !loadKey(key))
        return std::nullopt; // the full path reports it
    Buffer buffer(m_cipher->scratch.data(), qsizetype(m_cipher->scratch.size()), ctLength / 4 * 3);
    unsigned char *bytes = buffer.data();
    qsizetype padding = 0;
    if (ctLength > 0 && m_cipher->useAes && m_cipher->aes.fusesBase64()
        && e2ee::strictBase64Shape(QStringView(c + ctStart, ctLength), padding)) {
        // Base64 to text in one pass.
        const qsizetype size = ctLength / 4 * 3 - padding;
        QString plain = newText(size);
        auto *o = plain.data_ptr().data();
        switch (m_cipher->aes.base64XorWiden(iv, 2, c + ctStart, ctLength, padding, o)) {
        case e2ee::AesCtr::Read::Ascii:
            return plain;
        case e2ee::AesCtr::Read::BadBase64:
            return std::nullopt;
        case e2ee::AesCtr::Read::NotAscii:
            return utf8Text(o, bytes, size);
        }
    }
    const qsizetype size = e2ee::decodeBase64Strict(QStringView(c + ctStart, ctLength), bytes);
    if (size < 0)
        return std::nullopt;
    if (m_cipher->useAes) {
        if (size == 0)
            return QString::fromUtf8(reinterpret_cast<const char *>(bytes), 0);
        QString plain = newText(size);
        auto *o = plain.data_ptr().data();
        if (m_cipher->aes.xorWiden(iv, 2, bytes, size, o))
            return plain;
        return utf8Text(o, bytes, size);
    }
    if (size > qsizetype(m_cipher->blocks.size())) {
        if (!keystreamInPlace(key, iv, bytes, size, 2))
            return std::nullopt;
        QString plain = e2ee::fromUtf8(bytes, size);
        OPENSSL_cleanse(bytes, size_t(size));
        return plain;
    }
    // One stretch of keystream: the text is read from ciphertext and
    // keystream together, and the plain bytes are never stored.
    const int blockBytes = int((size + 15) / 16 * 16);
    if (!fillKeystream(iv, 2, blockBytes))
        return std::nullopt;
    return e2ee::decryptToText(bytes, m_cipher->blocks.data(), size, blockBytes);
}

QString E2eeService::decryptMessage(const QString &text, const QString &conversationId)
{
    if (auto plain = decryptCanonical(text, conversationId))
        return *std::move(plain);
    return decryptGeneral(text, conversationId);
}

QString E2eeService::decryptGeneral(const QString &text, const QString &conversationId)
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
    const std::optional<QByteArray> iv = decodeBase64(ivValue.toString());
    const std::optional<QByteArray> ct = decodeBase64(ctValue.toString());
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
