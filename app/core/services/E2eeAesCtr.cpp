/*
 * Encrypts and decrypts with AES-128 in counter mode through x86-64 processor instructions,
 * converting between UTF-16 text, bytes and Base64 in the same pass. setKey expands the key into
 * m_roundKeys, which the other operations read; m_width then picks code that works on one, two or
 * four blocks per instruction. The text forms gather the bits of the whole input and judge it at
 * the end, so their output is already written when they report a failure and must then be
 * discarded. Callers have to ask available() first: on other platforms the methods are stubs that
 * do no work.
 */
#include "core/services/E2eeAesCtr.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Selects the real implementation; without it the stubs at the end of the file are built instead.
#define NOLU_AESNI 1
// GCC 12's AVX-512 headers warn about their own undefined-value helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "core/services/E2eeVector512.h"
#endif

namespace nolu::e2ee {

AesCtr::~AesCtr()
{
    clear();
}

void AesCtr::clear()
{
    // A plain memset just before the object dies could be removed as a dead store; OPENSSL_cleanse
    // is not.
    OPENSSL_cleanse(m_roundKeys, sizeof m_roundKeys);
}

#ifdef NOLU_AESNI
namespace {
// Enables the instructions per function, so the rest of the program can be built for a plain
// x86-64 processor. Such a function may run only after a check of the processor's features.
#define NOLU_AES_TARGET __attribute__((target("aes,sse4.1,avx2")))

// One step of the AES-128 key schedule. Each new word is the XOR of the old words up to it and of
// the assist word, which the three shifted XORs below build up: w0, w0^w1, w0^w1^w2, w0^w1^w2^w3.
NOLU_AES_TARGET inline __m128i expandStep(__m128i key, __m128i assist)
{
    // The useful word of the assist result is the top one; 0xFF copies it into all four places.
    assist = _mm_shuffle_epi32(assist, 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

// AES-128 has ten rounds and one key mixed in before them, hence eleven keys.
struct RoundKeys {
    __m128i k[11];
};

// The loads are aligned ones, so roundKeys must lie on a 16-byte boundary.
NOLU_AES_TARGET inline RoundKeys loadKeys(const unsigned char *roundKeys)
{
    RoundKeys r;
    for (int i = 0; i < 11; ++i)
        r.k[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys + 16 * i));
    return r;
}

// The counter block for `counter` on top of the IV block.
NOLU_AES_TARGET inline __m128i counterBlock(__m128i ivBlock, quint32 counter)
{
    // The counter is stored big-endian in bytes 12 to 15: counter 2 becomes 00 00 00 02. The
    // insert writes little-endian, hence the byte swap.
    return _mm_insert_epi32(ivBlock, int(__builtin_bswap32(counter)), 3);
}

// Puts the 12 IV bytes in front and leaves the last four zero. The wider paths OR their counters
// into that word and rely on the zeros.
NOLU_AES_TARGET inline __m128i ivBlock(const unsigned char *iv)
{
    quint64 head;
    quint32 tail;
    // Two copies of 8 and 4 bytes, because a 16-byte load would read past the end of a 12-byte IV.
    memcpy(&head, iv, 8);
    memcpy(&tail, iv + 8, 4);
    return _mm_set_epi64x(qint64(tail), qint64(head));
}

// Encrypts one counter block into keystream. Counter mode uses the encrypting direction for
// decryption as well, so no inverse key schedule is needed.
NOLU_AES_TARGET inline __m128i encrypt1(const RoundKeys &r, __m128i b)
{
    b = _mm_xor_si128(b, r.k[0]);
    for (int i = 1; i < 10; ++i)
        b = _mm_aesenc_si128(b, r.k[i]);
    return _mm_aesenclast_si128(b, r.k[10]);
}

// Four blocks interleaved: the instruction's latency hides behind the others.
NOLU_AES_TARGET inline void encrypt4(const RoundKeys &r, __m128i &a, __m128i &b, __m128i &c, __m128i &d)
{
    a = _mm_xor_si128(a, r.k[0]);
    b = _mm_xor_si128(b, r.k[0]);
    c = _mm_xor_si128(c, r.k[0]);
    d = _mm_xor_si128(d, r.k[0]);
    for (int i = 1; i < 10; ++i) {
        a = _mm_aesenc_si128(a, r.k[i]);
        b = _mm_aesenc_si128(b, r.k[i]);
        c = _mm_aesenc_si128(c, r.k[i]);
        d = _mm_aesenc_si128(d, r.k[i]);
    }
    a = _mm_aesenclast_si128(a, r.k[10]);
    b = _mm_aesenclast_si128(b, r.k[10]);
    c = _mm_aesenclast_si128(c, r.k[10]);
    d = _mm_aesenclast_si128(d, r.k[10]);
}

// Keeps the compiler from dropping the clearing of a local buffer.
inline void clearLocal(void *p, size_t n)
{
    memset(p, 0, n);
    // The empty assembly takes the pointer and claims to touch memory, so the compiler has to
    // treat the zeros as used.
    asm volatile("" : : "r"(p) : "memory");
}

// The last, partial block through masked loads and stores where the
// processor has them: a copy through a local buffer stalls on the reload.
bool hasMaskedMoves()
{
    // Asked once and kept, as the answer cannot change while the process runs.
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return has;
}

#define NOLU_MASKED_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// Takes 1 to 15 bytes. Bytes outside the mask are neither read nor written, so data may end right
// at a page boundary.
NOLU_MASKED_TARGET void xorTailMasked(unsigned char *data, qsizetype rest, __m128i ks)
{
    // One bit per byte, lowest first: rest 5 gives 0x1F.
    const __mmask16 m = __mmask16((1u << rest) - 1);
    _mm_mask_storeu_epi8(data, m, _mm_xor_si128(_mm_maskz_loadu_epi8(m, data), ks));
}

// True when the bytes are ASCII.
NOLU_MASKED_TARGET bool xorWidenTailMasked(const unsigned char *ct, qsizetype rest, __m128i ks, char16_t *out)
{
    const __mmask16 m = __mmask16((1u << rest) - 1);
    // Masked again after the XOR: the bytes past the end were loaded as zero and now hold
    // keystream, which would spoil the ASCII test.
    const __m128i plain = _mm_maskz_mov_epi8(m, _mm_xor_si128(_mm_maskz_loadu_epi8(m, ct), ks));
    // The same mask serves here, one bit now standing for one 16-bit character.
    _mm256_mask_storeu_epi16(out, m, _mm256_cvtepu8_epi16(plain));
    return _mm_movemask_epi8(plain) == 0;
}

NOLU_MASKED_TARGET bool narrowXorTailMasked(const char16_t *in, qsizetype rest, __m128i ks, unsigned char *out)
{
    const __mmask16 m = __mmask16((1u << rest) - 1);
    const __m256i chars = _mm256_maskz_loadu_epi16(m, in);
    // The conversion drops the high byte of each character, so the result is meaningful only when
    // the test below passes.
    _mm_mask_storeu_epi8(out, m, _mm_xor_si128(_mm256_cvtepi16_epi8(chars), ks));
    // True when bits 7 to 15 are clear in every character: U+0041 passes, U+00E9 has bit 7 set and
    // fails.
    return _mm256_testz_si256(chars, _mm256_set1_epi16(short(0xFF80)));
}

// Reads 16 key bytes and writes 11 * 16 = 176 bytes to out, which must be 16-byte aligned.
NOLU_AES_TARGET void expandKey(const unsigned char *key, unsigned char *out)
{
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
    auto *o = reinterpret_cast<__m128i *>(out);
    _mm_store_si128(o, k);
// A macro rather than a loop, because the instruction takes the round constant as an immediate
// encoded in the code.
#define NOLU_AES_ROUND(i, rcon)                                                                                        \
    k = expandStep(k, _mm_aeskeygenassist_si128(k, rcon));                                                             \
    _mm_store_si128(o + i, k);
    // The constants double from round to round in AES's field: after 0x80 the doubling overflows
    // the byte and is reduced to 0x1B, then 0x36.
    NOLU_AES_ROUND(1, 0x01)
    NOLU_AES_ROUND(2, 0x02)
    NOLU_AES_ROUND(3, 0x04)
    NOLU_AES_ROUND(4, 0x08)
    NOLU_AES_ROUND(5, 0x10)
    NOLU_AES_ROUND(6, 0x20)
    NOLU_AES_ROUND(7, 0x40)
    NOLU_AES_ROUND(8, 0x80)
    NOLU_AES_ROUND(9, 0x1B)
    NOLU_AES_ROUND(10, 0x36)
#undef NOLU_AES_ROUND
    k = _mm_setzero_si128();
}

// With n = 100 the first loop takes 64 bytes, the second two blocks of 16, and 4 bytes are left
// for the tail; these use counter to counter + 3, then + 4 and + 5, then + 6. Applying the call
// twice with the same arguments restores the data.
NOLU_AES_TARGET void xorInPlaceAesni(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                     unsigned char *data, qsizetype n)
{
    const RoundKeys r = loadKeys(roundKeys);
    const __m128i base = ivBlock(iv);
    auto *d = reinterpret_cast<__m128i *>(data);
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64, d += 4, counter += 4) {
        __m128i a = counterBlock(base, counter), b = counterBlock(base, counter + 1),
                c = counterBlock(base, counter + 2), e = counterBlock(base, counter + 3);
        encrypt4(r, a, b, c, e);
        _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), a));
        _mm_storeu_si128(d + 1, _mm_xor_si128(_mm_loadu_si128(d + 1), b));
        _mm_storeu_si128(d + 2, _mm_xor_si128(_mm_loadu_si128(d + 2), c));
        _mm_storeu_si128(d + 3, _mm_xor_si128(_mm_loadu_si128(d + 3), e));
    }
    for (; i + 16 <= n; i += 16, ++d, ++counter)
        _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), encrypt1(r, counterBlock(base, counter))));
    if (const qsizetype rest = n - i; rest && hasMaskedMoves()) {
        xorTailMasked(data + i, rest, encrypt1(r, counterBlock(base, counter)));
    } else if (rest) {
        // Without masked moves the tail goes through a zeroed block, since a 16-byte load or store
        // on data itself would run past its end.
        alignas(16) unsigned char tail[16] = {};
        memcpy(tail, data + i, size_t(rest));
        auto *t = reinterpret_cast<__m128i *>(tail);
        _mm_store_si128(t, _mm_xor_si128(_mm_load_si128(t), encrypt1(r, counterBlock(base, counter))));
        memcpy(data + i, tail, size_t(rest));
        // The buffer held text or its encrypted form, depending on the direction, so it is cleared
        // in both.
        clearLocal(tail, sizeof tail);
    }
}

// Writes 16 characters, one per byte of plain, and ORs the bytes into any, where a set top bit
// survives until the final test.
NOLU_AES_TARGET inline void put(__m128i &any, char16_t *o, __m128i plain)
{
    any = _mm_or_si128(any, plain);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(plain));
}

// Decrypts n bytes into n characters, each byte becoming one character. The text is right only
// when the result is true: a byte of 0x80 or more belongs to a longer UTF-8 sequence, which this
// does not decode.
NOLU_AES_TARGET bool xorWidenAesni(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                   const unsigned char *ct, qsizetype n, char16_t *out)
{
    const RoundKeys r = loadKeys(roundKeys);
    const __m128i base = ivBlock(iv);
    const auto *c = reinterpret_cast<const __m128i *>(ct);
    __m128i any = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64, c += 4, counter += 4) {
        __m128i a = counterBlock(base, counter), b = counterBlock(base, counter + 1),
                x = counterBlock(base, counter + 2), e = counterBlock(base, counter + 3);
        encrypt4(r, a, b, x, e);
        put(any, out + i, _mm_xor_si128(_mm_loadu_si128(c), a));
        put(any, out + i + 16, _mm_xor_si128(_mm_loadu_si128(c + 1), b));
        put(any, out + i + 32, _mm_xor_si128(_mm_loadu_si128(c + 2), x));
        put(any, out + i + 48, _mm_xor_si128(_mm_loadu_si128(c + 3), e));
    }
    for (; i + 16 <= n; i += 16, ++c, ++counter)
        put(any, out + i, _mm_xor_si128(_mm_loadu_si128(c), encrypt1(r, counterBlock(base, counter))));
    if (const qsizetype rest = n - i; rest && hasMaskedMoves()) {
        // The tail reports only yes or no, so a no is turned into top bits that the final test
        // will see.
        if (!xorWidenTailMasked(ct + i, rest, encrypt1(r, counterBlock(base, counter)), out + i))
            any = _mm_set1_epi8(char(0x80));
    } else if (rest) {
        alignas(16) unsigned char tail[16] = {};
        memcpy(tail, ct + i, size_t(rest));
        // Only the used bytes count towards ASCII: the rest of the block is
        // keystream.
        const __m128i used = _mm_cmpgt_epi8(_mm_set1_epi8(char(rest)),
                                            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i plain = _mm_and_si128(
            used, _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(tail)),
                                encrypt1(r, counterBlock(base, counter))));
        // The widening store writes 16 characters, more than out may have room for; it lands here
        // and only rest of them are copied.
        alignas(32) char16_t wide[16];
        any = _mm_or_si128(any, plain);
        _mm256_store_si256(reinterpret_cast<__m256i *>(wide), _mm256_cvtepu8_epi16(plain));
        memcpy(out + i, wide, size_t(rest) * sizeof(char16_t));
        // This buffer held decrypted text. The other one, tail, held only encrypted input and
        // needs no clearing.
        clearLocal(wide, sizeof wide);
    }
    // Collects the top bit of each byte; zero means that every byte was below 0x80.
    return _mm_movemask_epi8(any) == 0;
}
// Sixteen characters narrowed to bytes; their bits gathered in `wide`.
NOLU_AES_TARGET inline __m128i narrow16(const char16_t *c, __m128i &wide)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8));
    wide = _mm_or_si128(wide, _mm_or_si128(a, b));
    // Packing saturates: U+0100 becomes 0xFF and values from 0x8000 up become 0. Such bytes are
    // wrong, which is why the original bits go into wide for the caller's test.
    return _mm_packus_epi16(a, b);
}

// The reverse of xorWidenAesni: narrows n characters to bytes and encrypts them. On false, out
// holds the encryption of damaged text and must not be used.
NOLU_AES_TARGET bool narrowXorAesni(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                    const char16_t *in, qsizetype n, unsigned char *out)
{
    const RoundKeys r = loadKeys(roundKeys);
    const __m128i base = ivBlock(iv);
    auto *o = reinterpret_cast<__m128i *>(out);
    __m128i wide = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64, o += 4, counter += 4) {
        __m128i a = counterBlock(base, counter), b = counterBlock(base, counter + 1),
                c = counterBlock(base, counter + 2), e = counterBlock(base, counter + 3);
        encrypt4(r, a, b, c, e);
        _mm_storeu_si128(o, _mm_xor_si128(narrow16(in + i, wide), a));
        _mm_storeu_si128(o + 1, _mm_xor_si128(narrow16(in + i + 16, wide), b));
        _mm_storeu_si128(o + 2, _mm_xor_si128(narrow16(in + i + 32, wide), c));
        _mm_storeu_si128(o + 3, _mm_xor_si128(narrow16(in + i + 48, wide), e));
    }
    for (; i + 16 <= n; i += 16, ++o, ++counter)
        _mm_storeu_si128(o, _mm_xor_si128(narrow16(in + i, wide), encrypt1(r, counterBlock(base, counter))));
    if (const qsizetype rest = n - i; rest && hasMaskedMoves()) {
        // As in xorWidenAesni, a failed tail is recorded as bits that the final test rejects.
        if (!narrowXorTailMasked(in + i, rest, encrypt1(r, counterBlock(base, counter)), out + i))
            wide = _mm_set1_epi16(short(0xFF80));
    } else if (rest) {
        // Sixteen zeroed characters, because narrow16 reads that many; the zeros past rest add no
        // bits to wide.
        alignas(16) char16_t chars[16] = {};
        memcpy(chars, in + i, size_t(rest) * sizeof(char16_t));
        alignas(16) unsigned char bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(bytes),
                        _mm_xor_si128(narrow16(chars, wide), encrypt1(r, counterBlock(base, counter))));
        // The bytes beyond rest are zero XOR keystream, that is, bare keystream, so only rest
        // bytes are copied out.
        memcpy(out + i, bytes, size_t(rest));
        clearLocal(chars, sizeof chars);
        clearLocal(bytes, sizeof bytes);
    }
    // 0xFF80 covers bits 7 to 15 of each character; all must be clear for ASCII.
    return _mm_testz_si128(wide, _mm_set1_epi16(short(0xFF80)));
}
// Two blocks per instruction where the processor has VAES (256 bits wide).
#define NOLU_VAES_TARGET __attribute__((target("aes,vaes,avx2,avx512f,avx512bw,avx512vl")))

// Includes hasMaskedMoves because the tails of the VAES code have no fallback through a buffer.
bool hasVaes()
{
    static const bool has = __builtin_cpu_supports("vaes") && hasMaskedMoves();
    return has;
}

// Each round key stands in both 128-bit lanes, as the instruction encrypts each lane on its own.
struct PairKeys {
    __m256i k[11];
};

NOLU_VAES_TARGET inline PairKeys loadPairKeys(const unsigned char *roundKeys)
{
    PairKeys r;
    for (int i = 0; i < 11; ++i)
        r.k[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys + 16 * i)));
    return r;
}

// Counter blocks two at a time: the IV in both lanes, the counters of the
// two blocks in native order in the last word of each lane.
struct PairCounter {
    __m256i iv;
    __m256i counter;
};

// For counter 7 the lanes start with 7 and 8, and nextPair moves them on to 9 and 10.
NOLU_VAES_TARGET inline PairCounter pairCounter(const unsigned char *iv, quint32 counter)
{
    return {_mm256_broadcastsi128_si256(ivBlock(iv)),
            _mm256_setr_epi32(0, 0, 0, int(counter), 0, 0, 0, int(counter + 1))};
}

NOLU_VAES_TARGET inline __m256i nextPair(PairCounter &c)
{
    // Reverses the last four bytes of each lane, turning the native counter big-endian. The
    // counter is kept native because the vector add needs it so.
    const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    // OR is enough to join them: the IV is zero where the counter stands, and the counter vector
    // is zero where the IV stands.
    const __m256i block = _mm256_or_si256(c.iv, _mm256_shuffle_epi8(c.counter, swap));
    // The 32-bit add wraps as GCM's counter does.
    c.counter = _mm256_add_epi32(c.counter, _mm256_setr_epi32(0, 0, 0, 2, 0, 0, 0, 2));
    return block;
}

NOLU_VAES_TARGET inline __m256i encryptPair(const PairKeys &r, __m256i b)
{
    b = _mm256_xor_si256(b, r.k[0]);
    for (int i = 1; i < 10; ++i)
        b = _mm256_aesenc_epi128(b, r.k[i]);
    return _mm256_aesenclast_epi128(b, r.k[10]);
}

// Runs eight blocks through each round together. They do not depend on one another, so the
// processor can overlap the instructions.
NOLU_VAES_TARGET inline void encryptPairs4(const PairKeys &r, __m256i (&b)[4])
{
    for (auto &x : b)
        x = _mm256_xor_si256(x, r.k[0]);
    for (int i = 1; i < 10; ++i)
        for (auto &x : b)
            x = _mm256_aesenc_epi128(x, r.k[i]);
    for (auto &x : b)
        x = _mm256_aesenclast_epi128(x, r.k[10]);
}

NOLU_VAES_TARGET inline __mmask32 firstOf32(qsizetype n)
{
    // The shift is done in 64 bits so that n = 32 would also be defined and give a full mask; n =
    // 5 gives 0x1F.
    return __mmask32((quint64(1) << n) - 1);
}

// Same bytes as xorInPlaceAesni, in larger steps: n = 200 is one batch of 128, two pairs of 32 and
// a tail of 8.
NOLU_VAES_TARGET void xorInPlaceVaes(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                     unsigned char *data, qsizetype n)
{
    const PairKeys r = loadPairKeys(roundKeys);
    PairCounter c = pairCounter(iv, counter);
    qsizetype i = 0;
    for (; i + 128 <= n; i += 128) {
        // Braced initializers run from left to right, so ks[0] gets the lowest two counters. Order
        // matters here, since each nextPair advances c.
        __m256i ks[4] = {nextPair(c), nextPair(c), nextPair(c), nextPair(c)};
        encryptPairs4(r, ks);
        for (int j = 0; j < 4; ++j) {
            auto *d = reinterpret_cast<__m256i *>(data + i + 32 * j);
            _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), ks[j]));
        }
    }
    for (; i + 32 <= n; i += 32) {
        auto *d = reinterpret_cast<__m256i *>(data + i);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), encryptPair(r, nextPair(c))));
    }
    // One to 31 bytes. A whole pair is encrypted even when one block would do; the surplus
    // keystream is dropped, and c is not used afterwards.
    if (const qsizetype rest = n - i) {
        const __mmask32 m = firstOf32(rest);
        _mm256_mask_storeu_epi8(data + i, m,
                                _mm256_xor_si256(_mm256_maskz_loadu_epi8(m, data + i), encryptPair(r, nextPair(c))));
    }
}

// Writes 32 characters: the low 16 bytes of plain go to o, the high 16 to o + 16.
NOLU_VAES_TARGET inline void widenPut(__m256i &any, char16_t *o, __m256i plain)
{
    any = _mm256_or_si256(any, plain);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(plain)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(plain, 1)));
}

NOLU_VAES_TARGET bool xorWidenVaes(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                   const unsigned char *ct, qsizetype n, char16_t *out)
{
    const PairKeys r = loadPairKeys(roundKeys);
    PairCounter c = pairCounter(iv, counter);
    __m256i any = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 128 <= n; i += 128) {
        __m256i ks[4] = {nextPair(c), nextPair(c), nextPair(c), nextPair(c)};
        encryptPairs4(r, ks);
        for (int j = 0; j < 4; ++j)
            widenPut(any, out + i + 32 * j,
                     _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(ct + i + 32 * j)), ks[j]));
    }
    for (; i + 32 <= n; i += 32)
        widenPut(any, out + i,
                 _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(ct + i)), encryptPair(r, nextPair(c))));
    if (const qsizetype rest = n - i) {
        const __mmask32 m = firstOf32(rest);
        // The outer mask clears the keystream past the end, which would otherwise count in the
        // ASCII test.
        const __m256i plain =
            _mm256_maskz_mov_epi8(m, _mm256_xor_si256(_mm256_maskz_loadu_epi8(m, ct + i), encryptPair(r, nextPair(c))));
        any = _mm256_or_si256(any, plain);
        // The byte mask is split between two stores of 16 characters: rest 20 gives 0xFFFFF, so
        // 0xFFFF here and 0xF for the upper store.
        _mm256_mask_storeu_epi16(out + i, __mmask16(m), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(plain)));
        _mm256_mask_storeu_epi16(out + i + 16, __mmask16(m >> 16),
                                 _mm256_cvtepu8_epi16(_mm256_extracti128_si256(plain, 1)));
    }
    return _mm256_movemask_epi8(any) == 0;
}

NOLU_VAES_TARGET inline __m256i narrow32(const char16_t *in, __m256i &wide)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 16));
    wide = _mm256_or_si256(wide, _mm256_or_si256(a, b));
    // The pack works within each 128-bit lane and leaves the quarters as a0 b0 a1 b1; 0xD8 picks
    // 0, 2, 1, 3 and restores the order of the text.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

NOLU_VAES_TARGET bool narrowXorVaes(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                    const char16_t *in, qsizetype n, unsigned char *out)
{
    const PairKeys r = loadPairKeys(roundKeys);
    PairCounter c = pairCounter(iv, counter);
    __m256i wide = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 128 <= n; i += 128) {
        __m256i ks[4] = {nextPair(c), nextPair(c), nextPair(c), nextPair(c)};
        encryptPairs4(r, ks);
        for (int j = 0; j < 4; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 32 * j),
                                _mm256_xor_si256(narrow32(in + i + 32 * j, wide), ks[j]));
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_xor_si256(narrow32(in + i, wide), encryptPair(r, nextPair(c))));
    if (const qsizetype rest = n - i) {
        const __mmask32 m = firstOf32(rest);
        // Characters outside the mask load as zero, so they neither touch memory past the end nor
        // add bits to wide.
        const __m256i a = _mm256_maskz_loadu_epi16(__mmask16(m), in + i);
        const __m256i b = _mm256_maskz_loadu_epi16(__mmask16(m >> 16), in + i + 16);
        wide = _mm256_or_si256(wide, _mm256_or_si256(a, b));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        // The mask also holds back the keystream that stands in the bytes past the end.
        _mm256_mask_storeu_epi8(out + i, m, _mm256_xor_si256(bytes, encryptPair(r, nextPair(c))));
    }
    return _mm256_testz_si256(wide, _mm256_set1_epi16(short(0xFF80)));
}

// Four blocks per instruction where the processor has VAES on 512-bit
// registers: a whole usual message is one batch of independent blocks.
#pragma GCC push_options
#pragma GCC target("aes,vaes,avx2,avx512f,avx512bw,avx512vl,avx512vbmi")

bool hasVaes512()
{
    // Requires hasVaes as well, so a width of 4 may also use the 256-bit code, as narrowXor does.
    static const bool has = hasVaes() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

struct QuadKeys {
    __m512i k[11];
};

inline QuadKeys loadQuadKeys(const unsigned char *roundKeys)
{
    QuadKeys r;
    for (int i = 0; i < 11; ++i)
        r.k[i] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(roundKeys + 16 * i)));
    return r;
}

// Four counter blocks: the IV in every lane, the counters in native order in
// the last word of each lane.
struct QuadCounter {
    __m512i iv;
    __m512i counter;
    // Four in the last word of each lane: one nextQuad uses four counters. Starting at 7, the
    // lanes hold 7, 8, 9, 10 and then 11, 12, 13, 14.
    __m512i step;
};

inline QuadCounter quadCounter(const unsigned char *iv, quint32 counter)
{
    return {_mm512_broadcast_i32x4(ivBlock(iv)),
            _mm512_setr_epi32(0, 0, 0, int(counter), 0, 0, 0, int(counter + 1), 0, 0, 0, int(counter + 2), 0, 0, 0,
                              int(counter + 3)),
            _mm512_setr_epi32(0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4)};
}

inline __m512i nextQuad(QuadCounter &c)
{
    const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
    const __m512i block = _mm512_or_si512(c.iv, _mm512_shuffle_epi8(c.counter, swap));
    // The 32-bit add wraps as GCM's counter does.
    c.counter = _mm512_add_epi32(c.counter, c.step);
    return block;
}

template <int N>
inline void encryptQuads(const QuadKeys &r, QuadCounter &c, __m512i (&b)[4])
{
    // Fills the first N vectors of b with 4 * N consecutive keystream blocks and leaves the others
    // unset. N is a compile-time constant, so that the short loops can be unrolled.
    for (int j = 0; j < N; ++j)
        b[j] = _mm512_xor_si512(nextQuad(c), r.k[0]);
    for (int i = 1; i < 10; ++i)
        for (int j = 0; j < N; ++j)
            b[j] = _mm512_aesenc_epi128(b[j], r.k[i]);
    for (int j = 0; j < N; ++j)
        b[j] = _mm512_aesenclast_epi128(b[j], r.k[10]);
}

// Calls piece(offset, keystream, mask) for each 64 bytes of [0, n), the mask
// holding the bytes of the piece that lie inside. The last stretch runs its
// blocks in one batch, sized to what is left.
template <typename Piece>
inline void forEachQuad(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter, qsizetype n,
                        Piece &&piece)
{
    const QuadKeys r = loadQuadKeys(roundKeys);
    QuadCounter c = quadCounter(iv, counter);
    __m512i ks[4];
    qsizetype i = 0;
    // Strictly less, so a final stretch of exactly 256 bytes goes to the code below instead of
    // leaving it nothing to do.
    for (; i + 256 < n; i += 256) {
        encryptQuads<4>(r, c, ks);
        for (int j = 0; j < 4; ++j)
            piece(i + 64 * j, ks[j], ~__mmask64(0));
    }
    const qsizetype rest = n - i;
    // Rounded up: rest 100 needs two vectors. For n = 0 it is zero, and piece is not called at
    // all.
    const int vectors = int((rest + 63) / 64);
    if (vectors == 1)
        encryptQuads<1>(r, c, ks);
    else if (vectors == 2)
        encryptQuads<2>(r, c, ks);
    else if (vectors > 2)
        encryptQuads<4>(r, c, ks);
#pragma GCC unroll 4
    // The constant bound lets the compiler unroll the loop fully; the break then ends it at the
    // vectors really filled.
    for (int j = 0; j < 4; ++j) {
        if (j == vectors)
            break;
        // With rest 100 the counts passed are 100 and then 36: for a vector that is not the last,
        // the count is more than 64.
        piece(i + 64 * j, ks[j], v512::firstOf64(rest - 64 * j));
    }
}

void xorInPlaceVaes512(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter, unsigned char *data,
                       qsizetype n)
{
    forEachQuad(roundKeys, iv, counter, n, [data](qsizetype i, __m512i ks, __mmask64 m) {
        // Whole pieces take plain loads and stores; the masked form is kept for the end.
        if (m == ~__mmask64(0)) {
            _mm512_storeu_si512(data + i, _mm512_xor_si512(_mm512_loadu_si512(data + i), ks));
            return;
        }
        _mm512_mask_storeu_epi8(data + i, m, _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, data + i), ks));
    });
}

// Each 64 bytes become two vectors of 32 characters. As in the narrower forms, false means that
// out must be discarded.
bool xorWidenVaes512(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter, const unsigned char *ct,
                     qsizetype n, char16_t *out)
{
    __m512i any = _mm512_setzero_si512();
    const v512::Widen widen;
    forEachQuad(roundKeys, iv, counter, n, [&](qsizetype i, __m512i ks, __mmask64 m) {
        if (m == ~__mmask64(0)) {
            const __m512i plain = _mm512_xor_si512(_mm512_loadu_si512(ct + i), ks);
            any = _mm512_or_si512(any, plain);
            _mm512_storeu_si512(out + i, widen.first(plain));
            _mm512_storeu_si512(out + i + 32, widen.second(plain));
            return;
        }
        // Only the bytes inside count towards ASCII: the rest is keystream.
        const __m512i used = _mm512_maskz_mov_epi8(m, _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, ct + i), ks));
        any = _mm512_or_si512(any, used);
        _mm512_mask_storeu_epi16(out + i, __mmask32(m), widen.first(used));
        // Skipped when the piece has at most 32 bytes. For 40 bytes the first store writes 32
        // characters and this one 8.
        if (const auto high = __mmask32(m >> 32))
            _mm512_mask_storeu_epi16(out + i + 32, high, widen.second(used));
    });
    return _mm512_movepi8_mask(any) == 0;
}

// The keystream of 1 to 4 vectors in one batch.
inline void keystream(const QuadKeys &r, QuadCounter &c, int vectors, __m512i (&ks)[4])
{
    // The count has to be a template argument of encryptQuads, so the run-time number is mapped to
    // it here.
    switch (vectors) {
    case 1:
        return encryptQuads<1>(r, c, ks);
    case 2:
        return encryptQuads<2>(r, c, ks);
    case 3:
        return encryptQuads<3>(r, c, ks);
    default:
        return encryptQuads<4>(r, c, ks);
    }
}

// The keystream of step j of a batch in the low three lanes: blocks 3j to
// 3j + 2 of the batch's vectors (the last lane is not used).
inline __m512i tripleOf(const __m512i (&ks)[4], int j)
{
    switch (j) {
    case 0:
        return ks[0];
    case 1:
        // The shift counts 64-bit words, two per block. Dropping six words of ks[0] leaves its
        // block 3, followed by blocks 4 and 5 from ks[1]; the next cases drop four and two words
        // in the same way.
        return _mm512_alignr_epi64(ks[1], ks[0], 6);
    case 2:
        return _mm512_alignr_epi64(ks[2], ks[1], 4);
    case 3:
        return _mm512_alignr_epi64(ks[2], ks[2], 2);
    default:
        return ks[3];
    }
}

// Calls step(offset, count, keystream) for each `size` units of [0, n) (the
// last step shorter), each step with the keystream of its three blocks (48
// bytes). Five steps take 15 blocks, one batch of four vectors: a usual
// message is one batch of independent AES chains.
template <int kSteps, typename Step>
inline void forEachTriple(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter, qsizetype n,
                          qsizetype size, Step &&step)
{
    // tripleOf knows five positions at most, and the counter correction below is worked out for
    // these two batch sizes alone.
    static_assert(kSteps == 4 || kSteps == 5);
    const QuadKeys r = loadQuadKeys(roundKeys);
    QuadCounter c = quadCounter(iv, counter);
    for (qsizetype i = 0; i < n; i += kSteps * size) {
        const qsizetype left = std::min<qsizetype>(n - i, kSteps * size);
        // Rounded up, so a short last step still gets its keystream: 100 characters in steps of 48
        // are three steps, the last with 4.
        const int steps = int((left + size - 1) / size);
        // The keystream first: its rounds run while the step reads its input.
        __m512i ks[4];
        // Three blocks per step, rounded up to vectors of four: 1, 2, 3, 4 and 5 steps need 1, 2,
        // 3, 3 and 4 vectors. Five steps advance the counter by 16 but use 15 blocks, so one is
        // taken back for the next batch; after a shorter, last batch that correction no longer
        // matters.
        keystream(r, c, (3 * steps + 3) / 4, ks);
        // Four steps use the 12 blocks of three vectors; five use 15 of 16.
        if constexpr (kSteps == 5)
            c.counter = _mm512_sub_epi32(c.counter, _mm512_setr_epi32(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1));
        // A loop of constant length, unrolled: the keystream stays in registers.
#pragma GCC unroll 5
        for (int j = 0; j < kSteps; ++j) {
            if (j == steps)
                break;
            // Offsets and counts are in the caller's units, characters of text or of Base64;
            // either way a full step stands for 48 bytes.
            step(i + size * j, std::min<qsizetype>(left - size * j, size), tripleOf(ks, j));
        }
    }
}

// Text -> Base64 of its encrypted bytes in steps of 48 bytes, the bytes
// never leaving registers. nullptr when a character is not ASCII.
char16_t *narrowXorBase64Vaes512(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                 const char16_t *in, qsizetype n, char16_t *out)
{
    const v512::Base64Writer writer;
    __m512i wide = _mm512_setzero_si512();
    // Steps of 48 bytes divide evenly into Base64 groups of three, giving 64 characters each, so
    // only the last step can need padding.
    forEachTriple<5>(roundKeys, iv, counter, n, 48, [&](qsizetype at, qsizetype count, __m512i ks) {
        __m512i v = _mm512_xor_si512(v512::narrow48(in + at, count, wide), ks);
        // Past the end the bytes are zero, as Base64's last group needs.
        if (count < 48)
            v = _mm512_maskz_mov_epi8(v512::firstOf64(count), v);
        out = writer.step(v, count, out);
    });
    // Judged once after the last step, so out may have been written even when nullptr is returned.
    return v512::allAscii(wide) ? out : nullptr;
}

// Base64 -> decrypted characters in steps of 64 characters.
AesCtr::Read base64XorWidenVaes512(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                   const char16_t *b64, qsizetype chars, qsizetype padding, char16_t *out)
{
    v512::Base64Reader reader;
    const v512::Widen widen;
    __m512i any = _mm512_setzero_si512();
    forEachTriple<4>(roundKeys, iv, counter, chars, 64, [&](qsizetype at, qsizetype count, __m512i ks) {
        // Only the step that reaches the end of the input carries the padding.
        const qsizetype pad = at + count == chars ? padding : 0;
        // Four characters stand for three bytes, less the padding: a last step of 8 characters
        // with one padding character gives 5 bytes. chars therefore counts the padding characters
        // too.
        const qsizetype bytes = count / 4 * 3 - pad;
        const __m512i plain = _mm512_xor_si512(reader.step(b64 + at, count, pad), ks);
        // Only the bytes inside count towards ASCII (the last lane is keystream).
        const __m512i used = bytes == 48 ? plain : _mm512_maskz_mov_epi8(v512::firstOf64(bytes), plain);
        // 0x3F selects the low six 64-bit words, the 48 bytes of the step; the top lane stays out
        // of the test.
        any = _mm512_mask_or_epi64(any, 0x3F, any, used);
        widen.store48(out, plain, bytes);
        out += bytes;
    });
    // Asked after all steps, and before the ASCII result, which means nothing when the Base64 was
    // malformed.
    if (!reader.valid())
        return AesCtr::Read::BadBase64;
    return _mm512_movepi8_mask(any) == 0 ? AesCtr::Read::Ascii : AesCtr::Read::NotAscii;
}
#pragma GCC pop_options
} // namespace

bool AesCtr::available()
{
    // These three are what NOLU_AES_TARGET enables. On a processor without them even setKey would
    // stop on an illegal instruction.
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1")
        && __builtin_cpu_supports("avx2");
    return has;
}

// Takes 16 key bytes and must run before any other operation; a new call replaces the earlier key
// in full.
void AesCtr::setKey(const unsigned char *key)
{
    expandKey(key, m_roundKeys);
}

// Every width gives the same bytes, so data encrypted at one can be decrypted at another. The
// caller supplies the starting counter on each call, as none is kept between calls.
void AesCtr::xorInPlace(const unsigned char *iv, quint32 counter, unsigned char *data, qsizetype n) const
{
    if (m_width == 4)
        return xorInPlaceVaes512(m_roundKeys, iv, counter, data, n);
    if (m_width == 2)
        return xorInPlaceVaes(m_roundKeys, iv, counter, data, n);
    xorInPlaceAesni(m_roundKeys, iv, counter, data, n);
}

bool AesCtr::xorWiden(const unsigned char *iv, quint32 counter, const unsigned char *ct, qsizetype n,
                      char16_t *out) const
{
    if (m_width == 4)
        return xorWidenVaes512(m_roundKeys, iv, counter, ct, n, out);
    if (m_width == 2)
        return xorWidenVaes(m_roundKeys, iv, counter, ct, n, out);
    return xorWidenAesni(m_roundKeys, iv, counter, ct, n, out);
}

bool AesCtr::narrowXor(const unsigned char *iv, quint32 counter, const char16_t *in, qsizetype n,
                       unsigned char *out) const
{
    // Narrowing stays on 256-bit registers: its 512-bit form measured
    // slower on the processors this has run on.
    if (m_width >= 2)
        return narrowXorVaes(m_roundKeys, iv, counter, in, n, out);
    return narrowXorAesni(m_roundKeys, iv, counter, in, n, out);
}

// Has no narrower form and does not look at m_width: it may be called only where widths() contains
// 4.
char16_t *AesCtr::narrowXorBase64(const unsigned char *iv, quint32 counter, const char16_t *in, qsizetype n,
                                  char16_t *out) const
{
    return narrowXorBase64Vaes512(m_roundKeys, iv, counter, in, n, out);
}

// Needs the same processor support as narrowXorBase64.
AesCtr::Read AesCtr::base64XorWiden(const unsigned char *iv, quint32 counter, const char16_t *b64, qsizetype chars,
                                    qsizetype padding, char16_t *out) const
{
    return base64XorWidenVaes512(m_roundKeys, iv, counter, b64, chars, padding, out);
}

// Width 1 is present in any case and the order is ascending; widest() relies on both when it takes
// the last entry.
QList<int> AesCtr::widths()
{
    QList<int> out{1};
    if (hasVaes())
        out << 2;
    if (hasVaes512())
        out << 4;
    return out;
}

void AesCtr::setWidth(int blocks)
{
    // A width that this processor lacks, or one that does not exist such as 3, falls back to 1, so
    // the dispatch cannot reach unsupported instructions.
    m_width = widths().contains(blocks) ? blocks : 1;
}

int AesCtr::widest()
{
    return widths().back();
}
#else
// Gives the same answer as for text that is not ASCII.
char16_t *AesCtr::narrowXorBase64(const unsigned char *, quint32, const char16_t *, qsizetype, char16_t *) const
{
    return nullptr;
}

// Reports failure without writing to the output.
AesCtr::Read AesCtr::base64XorWiden(const unsigned char *, quint32, const char16_t *, qsizetype, qsizetype,
                                    char16_t *) const
{
    return Read::BadBase64;
}

QList<int> AesCtr::widths()
{
    return {1};
}

void AesCtr::setWidth(int) {}

int AesCtr::widest()
{
    return 1;
}

bool AesCtr::narrowXor(const unsigned char *, quint32, const char16_t *, qsizetype, unsigned char *) const
{
    return false;
}

// The one sign for callers that the other methods here do nothing.
bool AesCtr::available()
{
    return false;
}

void AesCtr::setKey(const unsigned char *) {}

// Leaves the data unchanged, so a caller must not take it for encrypted.
void AesCtr::xorInPlace(const unsigned char *, quint32, unsigned char *, qsizetype) const {}

bool AesCtr::xorWiden(const unsigned char *, quint32, const unsigned char *, qsizetype, char16_t *) const
{
    return false;
}
#endif

} // namespace nolu::e2ee

#ifdef NOLU_AESNI
#pragma GCC diagnostic pop
#endif
