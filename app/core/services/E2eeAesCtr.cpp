#include "core/services/E2eeAesCtr.h"

#include <openssl/crypto.h>

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NOLU_AESNI 1
// GCC 12's AVX-512 headers warn about their own undefined-value helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

namespace nolu::e2ee {

AesCtr::~AesCtr()
{
    clear();
}

void AesCtr::clear()
{
    OPENSSL_cleanse(m_roundKeys, sizeof m_roundKeys);
}

#ifdef NOLU_AESNI
namespace {
#define NOLU_AES_TARGET __attribute__((target("aes,sse4.1,avx2")))

NOLU_AES_TARGET inline __m128i expandStep(__m128i key, __m128i assist)
{
    assist = _mm_shuffle_epi32(assist, 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

struct RoundKeys {
    __m128i k[11];
};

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
    return _mm_insert_epi32(ivBlock, int(__builtin_bswap32(counter)), 3);
}

NOLU_AES_TARGET inline __m128i ivBlock(const unsigned char *iv)
{
    quint64 head;
    quint32 tail;
    memcpy(&head, iv, 8);
    memcpy(&tail, iv + 8, 4);
    return _mm_set_epi64x(qint64(tail), qint64(head));
}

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
    asm volatile("" : : "r"(p) : "memory");
}

// The last, partial block through masked loads and stores where the
// processor has them: a copy through a local buffer stalls on the reload.
bool hasMaskedMoves()
{
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return has;
}

#define NOLU_MASKED_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

NOLU_MASKED_TARGET void xorTailMasked(unsigned char *data, qsizetype rest, __m128i ks)
{
    const __mmask16 m = __mmask16((1u << rest) - 1);
    _mm_mask_storeu_epi8(data, m, _mm_xor_si128(_mm_maskz_loadu_epi8(m, data), ks));
}

// True when the bytes are ASCII.
NOLU_MASKED_TARGET bool xorWidenTailMasked(const unsigned char *ct, qsizetype rest, __m128i ks, char16_t *out)
{
    const __mmask16 m = __mmask16((1u << rest) - 1);
    const __m128i plain = _mm_maskz_mov_epi8(m, _mm_xor_si128(_mm_maskz_loadu_epi8(m, ct), ks));
    _mm256_mask_storeu_epi16(out, m, _mm256_cvtepu8_epi16(plain));
    return _mm_movemask_epi8(plain) == 0;
}

NOLU_MASKED_TARGET bool narrowXorTailMasked(const char16_t *in, qsizetype rest, __m128i ks, unsigned char *out)
{
    const __mmask16 m = __mmask16((1u << rest) - 1);
    const __m256i chars = _mm256_maskz_loadu_epi16(m, in);
    _mm_mask_storeu_epi8(out, m, _mm_xor_si128(_mm256_cvtepi16_epi8(chars), ks));
    return _mm256_testz_si256(chars, _mm256_set1_epi16(short(0xFF80)));
}

NOLU_AES_TARGET void expandKey(const unsigned char *key, unsigned char *out)
{
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
    auto *o = reinterpret_cast<__m128i *>(out);
    _mm_store_si128(o, k);
#define NOLU_AES_ROUND(i, rcon)                                                                                        \
    k = expandStep(k, _mm_aeskeygenassist_si128(k, rcon));                                                             \
    _mm_store_si128(o + i, k);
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
        alignas(16) unsigned char tail[16] = {};
        memcpy(tail, data + i, size_t(rest));
        auto *t = reinterpret_cast<__m128i *>(tail);
        _mm_store_si128(t, _mm_xor_si128(_mm_load_si128(t), encrypt1(r, counterBlock(base, counter))));
        memcpy(data + i, tail, size_t(rest));
        clearLocal(tail, sizeof tail);
    }
}

NOLU_AES_TARGET inline void put(__m128i &any, char16_t *o, __m128i plain)
{
    any = _mm_or_si128(any, plain);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm256_cvtepu8_epi16(plain));
}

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
        alignas(32) char16_t wide[16];
        any = _mm_or_si128(any, plain);
        _mm256_store_si256(reinterpret_cast<__m256i *>(wide), _mm256_cvtepu8_epi16(plain));
        memcpy(out + i, wide, size_t(rest) * sizeof(char16_t));
        clearLocal(wide, sizeof wide);
    }
    return _mm_movemask_epi8(any) == 0;
}
// Sixteen characters narrowed to bytes; their bits gathered in `wide`.
NOLU_AES_TARGET inline __m128i narrow16(const char16_t *c, __m128i &wide)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8));
    wide = _mm_or_si128(wide, _mm_or_si128(a, b));
    return _mm_packus_epi16(a, b);
}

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
        if (!narrowXorTailMasked(in + i, rest, encrypt1(r, counterBlock(base, counter)), out + i))
            wide = _mm_set1_epi16(short(0xFF80));
    } else if (rest) {
        alignas(16) char16_t chars[16] = {};
        memcpy(chars, in + i, size_t(rest) * sizeof(char16_t));
        alignas(16) unsigned char bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(bytes),
                        _mm_xor_si128(narrow16(chars, wide), encrypt1(r, counterBlock(base, counter))));
        memcpy(out + i, bytes, size_t(rest));
        clearLocal(chars, sizeof chars);
        clearLocal(bytes, sizeof bytes);
    }
    return _mm_testz_si128(wide, _mm_set1_epi16(short(0xFF80)));
}
// Two blocks per instruction where the processor has VAES (256 bits wide).
#define NOLU_VAES_TARGET __attribute__((target("aes,vaes,avx2,avx512f,avx512bw,avx512vl")))

bool hasVaes()
{
    static const bool has = __builtin_cpu_supports("vaes") && hasMaskedMoves();
    return has;
}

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

NOLU_VAES_TARGET inline PairCounter pairCounter(const unsigned char *iv, quint32 counter)
{
    return {_mm256_broadcastsi128_si256(ivBlock(iv)),
            _mm256_setr_epi32(0, 0, 0, int(counter), 0, 0, 0, int(counter + 1))};
}

NOLU_VAES_TARGET inline __m256i nextPair(PairCounter &c)
{
    const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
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
    return __mmask32((quint64(1) << n) - 1);
}

NOLU_VAES_TARGET void xorInPlaceVaes(const unsigned char *roundKeys, const unsigned char *iv, quint32 counter,
                                     unsigned char *data, qsizetype n)
{
    const PairKeys r = loadPairKeys(roundKeys);
    PairCounter c = pairCounter(iv, counter);
    qsizetype i = 0;
    for (; i + 128 <= n; i += 128) {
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
    if (const qsizetype rest = n - i) {
        const __mmask32 m = firstOf32(rest);
        _mm256_mask_storeu_epi8(data + i, m,
                                _mm256_xor_si256(_mm256_maskz_loadu_epi8(m, data + i), encryptPair(r, nextPair(c))));
    }
}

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
        const __m256i plain =
            _mm256_maskz_mov_epi8(m, _mm256_xor_si256(_mm256_maskz_loadu_epi8(m, ct + i), encryptPair(r, nextPair(c))));
        any = _mm256_or_si256(any, plain);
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
        const __m256i a = _mm256_maskz_loadu_epi16(__mmask16(m), in + i);
        const __m256i b = _mm256_maskz_loadu_epi16(__mmask16(m >> 16), in + i + 16);
        wide = _mm256_or_si256(wide, _mm256_or_si256(a, b));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_mask_storeu_epi8(out + i, m, _mm256_xor_si256(bytes, encryptPair(r, nextPair(c))));
    }
    return _mm256_testz_si256(wide, _mm256_set1_epi16(short(0xFF80)));
}
} // namespace

bool AesCtr::available()
{
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1")
        && __builtin_cpu_supports("avx2");
    return has;
}

void AesCtr::setKey(const unsigned char *key)
{
    expandKey(key, m_roundKeys);
}

void AesCtr::xorInPlace(const unsigned char *iv, quint32 counter, unsigned char *data, qsizetype n) const
{
    if (m_pairs)
        return xorInPlaceVaes(m_roundKeys, iv, counter, data, n);
    xorInPlaceAesni(m_roundKeys, iv, counter, data, n);
}

bool AesCtr::xorWiden(const unsigned char *iv, quint32 counter, const unsigned char *ct, qsizetype n,
                      char16_t *out) const
{
    if (m_pairs)
        return xorWidenVaes(m_roundKeys, iv, counter, ct, n, out);
    return xorWidenAesni(m_roundKeys, iv, counter, ct, n, out);
}
bool AesCtr::narrowXor(const unsigned char *iv, quint32 counter, const char16_t *in, qsizetype n,
                       unsigned char *out) const
{
    if (m_pairs)
        return narrowXorVaes(m_roundKeys, iv, counter, in, n, out);
    return narrowXorAesni(m_roundKeys, iv, counter, in, n, out);
}

void AesCtr::setPairs(bool pairs)
{
    m_pairs = pairs && hasVaes();
}

bool AesCtr::pairsAvailable()
{
    return hasVaes();
}
#else
void AesCtr::setPairs(bool) {}

bool AesCtr::pairsAvailable()
{
    return false;
}

bool AesCtr::narrowXor(const unsigned char *, quint32, const char16_t *, qsizetype, unsigned char *) const
{
    return false;
}

bool AesCtr::available()
{
    return false;
}

void AesCtr::setKey(const unsigned char *) {}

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
