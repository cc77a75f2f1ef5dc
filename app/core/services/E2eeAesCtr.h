#pragma once

// AES-128 in counter mode with the processor's AES instructions: the round
// keys are expanded once per key and the keystream never leaves registers.
// Counter blocks are IV || big-endian 32-bit counter, the counter wrapping
// at 32 bits as GCM's does. Used only when available() says so; the
// service falls back to OpenSSL otherwise.

#include <QList>

namespace nolu::e2ee {

class AesCtr {
public:
    AesCtr() = default;
    ~AesCtr();
    AesCtr(const AesCtr &) = delete;
    AesCtr &operator=(const AesCtr &) = delete;

    // Whether this processor has the instructions the methods use.
    static bool available();

    // Expands `key` (16 bytes). Only when available().
    void setKey(const unsigned char *key);
    // Forgets the round keys.
    void clear();

    // data[0, n) ^= the keystream of the 12-byte `iv` from `counter` on.
    void xorInPlace(const unsigned char *iv, quint32 counter, unsigned char *data, qsizetype n) const;

    // out[i] = ct[i] ^ keystream[i], widened to UTF-16, for i in [0, n);
    // true when every such byte is ASCII.
    bool xorWiden(const unsigned char *iv, quint32 counter, const unsigned char *ct, qsizetype n,
                  char16_t *out) const;

    // The UTF-8 of the ASCII text in[0, n) exclusive-or the keystream, into
    // out[0, n); false when a character is not ASCII (`out` then holds
    // bytes the caller clears and replaces).
    bool narrowXor(const unsigned char *iv, quint32 counter, const char16_t *in, qsizetype n,
                   unsigned char *out) const;

    // Whether the two calls below run: encryption straight between text and
    // Base64, the bytes never stored (the 4-block width only).
    bool fusesBase64() const { return m_width == 4; }

    // Writes the padded Base64 of (the UTF-8 of the ASCII text in[0, n))
    // exclusive-or the keystream to `out`, base64Length(n) characters, and
    // returns the end; nullptr when a character is not ASCII (`out` then
    // holds ciphertext the caller drops).
    char16_t *narrowXorBase64(const unsigned char *iv, quint32 counter, const char16_t *in, qsizetype n,
                              char16_t *out) const;

    // Reads b64[0, chars), Base64 as decodeBase64Strict takes it whose
    // `padding` last characters are "=" (chars a multiple of 4, above 0),
    // and writes its bytes exclusive-or the keystream, widened to UTF-16,
    // to out[0, chars / 4 * 3 - padding).
    enum class Read { Ascii, NotAscii, BadBase64 };
    Read base64XorWiden(const unsigned char *iv, quint32 counter, const char16_t *b64, qsizetype chars,
                        qsizetype padding, char16_t *out) const;

    // Blocks per AES instruction: 1 (AES-NI), 2 (VAES on 256 bits), 4 (VAES
    // on 512 bits). The widest the processor runs is used; tests set each
    // one to compare them all.
    static QList<int> widths();
    static int widest();
    void setWidth(int blocks);

private:
    alignas(16) unsigned char m_roundKeys[11 * 16] = {};
    int m_width = widest();
};

} // namespace nolu::e2ee
