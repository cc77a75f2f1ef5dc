#pragma once

// Encryption of message texts between clients that share a salt: each
// conversation's AES-128 key is derived from the salt and the conversation id,
// and a text travels as the v1 payload
//   {"__nolu_e2ee__":1,"iv":"<base64 12 bytes>","ct":"<base64 ciphertext>"}
// whose bytes other clients read, so its members keep this order.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace nolu {

class E2eeService {
public:
    // Fills `length` bytes; false when no random bytes could be drawn.
    using RandomSource = std::function<bool(unsigned char *out, int length)>;

    // The process-wide instance, with the salt of AppConfig::current().
    static E2eeService &instance();

    // `random` defaults to the OpenSSL CSPRNG; tests give a fixed IV.
    explicit E2eeService(QString salt, RandomSource random = {});
    E2eeService(const E2eeService &) = delete;
    E2eeService &operator=(const E2eeService &) = delete;

    // The payload of `plainText`; `plainText` itself when it is empty or
    // already a payload. std::nullopt when encryption failed: the caller must
    // not send the text in the clear then.
    std::optional<QString> encryptMessage(const QString &plainText, const QString &conversationId);

    // The plain text of a payload; `text` unchanged when it is empty, not a
    // payload, or cannot be decrypted.
    QString decryptMessage(const QString &text, const QString &conversationId);
    // The same, but std::nullopt for a payload that cannot be decrypted. A
    // failure is logged once per payload, however often a poll brings it.
    std::optional<QString> tryDecrypt(const QString &text, const QString &conversationId);
    // What a reader shows: the plain text, or kUndecryptable in place of a
    // payload that cannot be decrypted or whose bytes are not UTF-8 (never
    // its raw form, nor replacement marks).
    QString readableText(const QString &text, const QString &conversationId);
    static inline const QString kUndecryptable = QStringLiteral("This message could not be decrypted");
    // The start of what readableText gives, at least `chars` characters of it
    // where the text is that long: of a payload of more than a few times that
    // size only the start of its cipher text is decoded and decrypted (the
    // keystream runs from the first byte), so a preview of a text of
    // megabytes costs a preview's work. Anything it cannot read that way is
    // read whole.
    QString readableStart(const QString &text, const QString &conversationId, qsizetype chars);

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
    // `wholeUtf8`: plain bytes that are not UTF-8 fail instead of giving U+FFFD.
    std::optional<QString> decrypted(const QString &text, const QString &conversationId, bool wholeUtf8);

    QString m_salt;
    QByteArray m_saltUtf8;
    RandomSource m_random;
    QHash<QString, QByteArray> m_keys;
    QSet<size_t> m_failuresLogged; // hashes of payloads whose failure was logged
};

} // namespace nolu
