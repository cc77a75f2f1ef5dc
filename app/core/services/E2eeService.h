#pragma once

// Encryption of message texts between clients that share a salt: each
// conversation's AES-128 key is derived from the salt and the conversation id,
// and a text travels as the v1 payload
//   {"__nolu_e2ee__":1,"iv":"<base64 12 bytes>","ct":"<base64 ciphertext>"}
// whose bytes other clients read, so its text is written by hand.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class E2eeService {
public:
    // Fills `length` bytes; false when no random bytes could be drawn.
    using RandomSource = std::function<bool(unsigned char *out, int length)>;

    // The process-wide instance, with the salt of AppConfig::current().
    static E2eeService &instance();

    // `random` defaults to the OpenSSL CSPRNG; tests give a fixed IV.
    // `processorAes` false keeps the cipher to OpenSSL even where the
    // processor's AES instructions are used otherwise (tests compare both).
    explicit E2eeService(QString salt, RandomSource random = {}, bool processorAes = true);
    ~E2eeService();
    E2eeService(const E2eeService &) = delete;
    E2eeService &operator=(const E2eeService &) = delete;

    // The payload of `plainText`; `plainText` itself when it is empty or
    // already a payload. std::nullopt when encryption failed: the caller must
    // not send the text in the clear then.
    std::optional<QString> encryptMessage(const QString &plainText, const QString &conversationId);

    // The plain text of a payload; `text` unchanged when it is empty, not a
    // payload, or cannot be decrypted.
    QString decryptMessage(const QString &text, const QString &conversationId);

    // Not empty, begins with "{" and holds the marker anywhere.
    static bool isEncrypted(const QString &text);

    // The conversation's 16-byte key, derived once and then cached.
    QByteArray deriveConversationKey(const QString &conversationId);

    // The cipher itself: `data` exclusive-or the keystream of `key` and `iv`
    // (counter blocks from IV || 00000002 for a 12-byte IV, the AES-GCM
    // counter derivation for other lengths). std::nullopt for an empty IV or
    // a cipher failure.
    std::optional<QByteArray> applyKeystream(const QByteArray &key, const QByteArray &iv, const QByteArray &data);

    static constexpr int kIvLength = 12;
    static constexpr int kKeyLength = 16;

private:
    struct Cipher;
    // The next IV into `out` and its 16 Base64 characters into `base64`.
    bool nextIv(unsigned char *out, char16_t *base64);
    bool refillIvPool();
    // deriveConversationKey, answered from the last conversation first.
    const QByteArray &keyFor(const QString &conversationId);
    bool loadKey(const QByteArray &key);
    bool loadNewKey(const QByteArray &key);
    // The keystream of counters firstCounter... into the block buffer.
    bool fillKeystream(const unsigned char *iv, quint32 firstCounter, int blockBytes);
    // data[0, size) exclusive-or the keystream of the 12-byte `iv` from
    // counter `firstCounter` on (wrapping at 32 bits as GCM does).
    bool keystreamInPlace(const QByteArray &key, const unsigned char *iv, unsigned char *data, qsizetype size,
                          quint32 firstCounter);
    // The plain text when `text` is a payload in exactly the form this
    // client writes and decrypts; std::nullopt sends it the full way.
    std::optional<QString> decryptCanonical(const QString &text, const QString &conversationId);
    QString decryptGeneral(const QString &text, const QString &conversationId);
    QString m_salt;
    QByteArray m_saltUtf8;
    RandomSource m_random;
    QHash<QString, QByteArray> m_keys;
    QString m_lastConversation;
    QByteArray m_lastKey;
    std::unique_ptr<Cipher> m_cipher;
    // IVs are drawn in batches: one call into the random source per message
    // costs more than the cipher itself. IVs are public, so holding the next
    // ones in memory reveals nothing.
    QByteArray m_ivPool;
    std::vector<char16_t> m_ivPoolBase64;
    qsizetype m_ivPoolUsed = 0;
};

} // namespace nolu
