#pragma once

// AES-128 in counter mode with the processor's AES instructions: the round
// keys are expanded once per key and the keystream never leaves registers.
// Counter blocks are IV || big-endian 32-bit counter, the counter wrapping
// at 32 bits as GCM's does. Used only when available() says so; the
// service falls back to OpenSSL otherwise.

#include <QtGlobal>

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

    // Two blocks per instruction (VAES) where the processor has it: on by
    // default; tests switch it off to compare both forms.
    static bool pairsAvailable();
    void setPairs(bool pairs);

private:
    alignas(16) unsigned char m_roundKeys[11 * 16] = {};
    bool m_pairs = pairsAvailable();
};

} // namespace nolu::e2ee
