#include "core/services/E2eeService.h"

#include "core/config/AppConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcE2ee, "nolu.e2ee")

namespace nolu {

namespace {
// The key and log memos: the conversation list is read on the thread pool
// while the chat reads its pages on the GUI thread.
QMutex g_memoLock;
constexpr char kMarker[] = "__nolu_e2ee__";

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Plain bytes and keys are wiped once used.
void cleanse(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}
} // namespace

E2eeService &E2eeService::instance()
{
    static E2eeService service(AppConfig::current().e2eeSalt);
    return service;
}

E2eeService::E2eeService(QString salt, RandomSource random)
    : m_salt(std::move(salt)), m_saltUtf8(m_salt.toUtf8()), m_random(std::move(random))
{
    if (!m_random)
        m_random = [](unsigned char *out, int length) { return RAND_bytes(out, length) == 1; };
}

bool E2eeService::isEncrypted(const QString &text)
{
    return !text.isEmpty() && text.front() == QLatin1Char('{') && text.contains(QLatin1String(kMarker));
}

QByteArray E2eeService::deriveConversationKey(const QString &conversationId)
{
    const QString cacheKey = conversationId + QStringLiteral("||");
    {
        const QMutexLocker lock(&g_memoLock);
        const auto it = m_keys.constFind(cacheKey);
        if (it != m_keys.constEnd())
            return *it;
    }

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
    const QMutexLocker lock(&g_memoLock);
    m_keys.insert(cacheKey, key);
    return key;
}

std::optional<QByteArray> E2eeService::applyKeystream(const QByteArray &key, const QByteArray &iv,
                                                      const QByteArray &data)
{
    if (iv.isEmpty() || key.size() != kKeyLength)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    // Counter mode from IV || 00000002 is GCM's encryption of a 96-bit IV;
    // CTR carries into the IV bytes where GCM wraps, which takes 64 GiB.
    constexpr qsizetype kCtrLimit = (qsizetype(1) << 32) - 2;
    if (iv.size() == kIvLength && data.size() / 16 < kCtrLimit) {
        const QByteArray counter = iv + QByteArray::fromHex("00000002");
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, k,
                               reinterpret_cast<const unsigned char *>(counter.constData()))
            != 1)
            return std::nullopt;
    } else {
        // Other IV lengths: GCM derives the counter from GHASH of the IV; the
        // tag is never computed or checked.
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1
            || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, reinterpret_cast<const unsigned char *>(iv.constData()))
                   != 1)
            return std::nullopt;
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype done = 0; done < data.size();) {
        const int slice = int(std::min<qsizetype>(data.size() - done, 1 << 30));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), o + done, &written, in + done, slice) != 1 || written != slice) {
            cleanse(out);
            return std::nullopt;
        }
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
    QByteArray plain = plainText.toUtf8();
    const auto ct = applyKeystream(key, iv, plain);
    cleanse(plain);
    if (!ct)
        return fail("cipher failed");
    return QStringLiteral("{\"__nolu_e2ee__\":1,\"iv\":\"%1\",\"ct\":\"%2\"}")
        .arg(QString::fromLatin1(iv.toBase64()), QString::fromLatin1(ct->toBase64()));
}

QString E2eeService::decryptMessage(const QString &text, const QString &conversationId)
{
    return tryDecrypt(text, conversationId).value_or(text);
}

QString E2eeService::readableText(const QString &text, const QString &conversationId)
{
    return decrypted(text, conversationId, true).value_or(kUndecryptable);
}

namespace {
// The text value of `"key"` in a payload, at most `limit` characters of it;
// none where the payload is not that simple (an escape, no such member).
std::optional<QStringView> simpleMember(QStringView text, QLatin1String key, qsizetype limit)
{
    const QString quoted = QLatin1Char('"') + key + QLatin1Char('"');
    const qsizetype at = text.indexOf(quoted);
    if (at < 0 || text.indexOf(quoted, at + quoted.size()) >= 0)
        return std::nullopt;
    qsizetype i = at + quoted.size();
    const auto skipSpace = [&] {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
    };
    skipSpace();
    if (i >= text.size() || text.at(i) != QLatin1Char(':'))
        return std::nullopt;
    ++i;
    skipSpace();
    if (i >= text.size() || text.at(i) != QLatin1Char('"'))
        return std::nullopt;
    const qsizetype start = ++i;
    const qsizetype end = std::min(text.size(), start + limit);
    for (qsizetype j = start; j < end; ++j) {
        if (text.at(j) == QLatin1Char('\\'))
            return std::nullopt;
        if (text.at(j) == QLatin1Char('"'))
            return text.mid(start, j - start);
    }
    return text.mid(start, end - start);
}

// UTF-8 bytes cut anywhere: an unfinished last character is left off.
QString fromUtf8Start(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= end; ++back) {
        const auto b = uchar(bytes.at(end - back));
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const qsizetype need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                                                    : (b & 0xF8) == 0xF0   ? 4
                                                                           : 1;
        if (need > back)
            end -= back;
        break;
    }
    return QString::fromUtf8(bytes.constData(), end);
}
} // namespace

QString E2eeService::readableStart(const QString &text, const QString &conversationId, qsizetype chars)
{
    // Each character is at most 3 UTF-8 bytes (a pair of UTF-16 units takes 4),
    // and 4 Base64 characters carry 3 bytes.
    const qsizetype base64Chars = (chars + 1) * 4;
    if (!isEncrypted(text) || text.size() <= base64Chars * 4)
        return readableText(text, conversationId);
    const QStringView whole(text);
    const auto ivText = simpleMember(whole, QLatin1String("iv"), 1024);
    const auto ctText = simpleMember(whole, QLatin1String("ct"), base64Chars);
    const QByteArray key = ivText && ctText ? deriveConversationKey(conversationId) : QByteArray();
    const auto iv = ivText ? decodeBase64(ivText->toString()) : std::nullopt;
    const auto ct = ctText ? decodeBase64(ctText->toString()) : std::nullopt;
    if (!iv || iv->isEmpty() || ivText->size() >= 1024 || !ct || key.isEmpty())
        return readableText(text, conversationId);
    auto plain = applyKeystream(key, *iv, *ct);
    if (!plain)
        return readableText(text, conversationId);
    QString start = fromUtf8Start(*plain);
    cleanse(*plain);
    // Nothing but spaces so far: the first line lies further on.
    if (start.trimmed().isEmpty())
        return readableText(text, conversationId);
    return start;
}

std::optional<QString> E2eeService::tryDecrypt(const QString &text, const QString &conversationId)
{
    return decrypted(text, conversationId, false);
}

std::optional<QString> E2eeService::decrypted(const QString &text, const QString &conversationId, bool wholeUtf8)
{
    if (!isEncrypted(text))
        return text;
    const auto fail = [this, &text](const QString &reason) -> std::optional<QString> {
        // Once per payload: every poll brings the same page again.
        const QMutexLocker lock(&g_memoLock);
        if (m_failuresLogged.size() > 10000)
            m_failuresLogged.clear();
        if (!m_failuresLogged.contains(qHash(text))) {
            m_failuresLogged.insert(qHash(text));
            qCDebug(lcE2ee).noquote() << "[E2eeService] decryptMessage failed, returning raw:" << reason;
        }
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON (%1)").arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("not an object"));
    // The marker's value is not read: every reader of the v1 format takes a
    // payload by its marker key alone.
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
    auto plain = applyKeystream(key, *iv, *ct);
    if (!plain)
        return fail(QStringLiteral("cipher failed"));
    // Bytes that are not UTF-8 are no text anyone wrote (another key, a
    // damaged payload): a reader is told so instead of shown marks.
    if (wholeUtf8 && !QByteArrayView(*plain).isValidUtf8()) {
        cleanse(*plain);
        return fail(QStringLiteral("not UTF-8"));
    }
    const QString result = QString::fromUtf8(*plain);
    cleanse(*plain);
    return result;
}

} // namespace nolu
