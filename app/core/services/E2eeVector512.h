#pragma once

// The 512-bit steps shared by the Base64 forms and the cipher, so that
// encryption can go from text to Base64 (and back) in registers. A step is
// 48 bytes: 64 Base64 characters, three AES blocks. Call only where the
// processor has AVX-512 VBMI.

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")

namespace nolu::e2ee::v512 {

inline __mmask64 firstOf64(long long n)
{
    return n <= 0 ? 0 : n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

struct Tables {
    alignas(64) unsigned char widenLow[64];
    alignas(64) unsigned char widenHigh[64];
    alignas(64) unsigned char evenBytes[64];
    alignas(64) char alphabet[64];
    // The value of each character below 128, 0x80 for the others.
    alignas(64) unsigned char decode[128];
    // b1 b0 b2 b1 for each group of three bytes: its four sextets then lie
    // at bit offsets 10, 4, 22, 16 of the 32-bit word.
    alignas(64) unsigned char spread[64];
    // The three bytes of each four sextets, in order.
    alignas(64) unsigned char pack[64];
};

inline constexpr Tables kTables = [] {
    Tables t{};
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int x = 0; x < 32; ++x) {
        t.widenLow[2 * x] = static_cast<unsigned char>(x);
        t.widenHigh[2 * x] = static_cast<unsigned char>(32 + x);
        t.widenLow[2 * x + 1] = t.widenHigh[2 * x + 1] = 64; // a byte of the zero vector
    }
    for (int x = 0; x < 64; ++x) {
        t.evenBytes[x] = static_cast<unsigned char>(2 * x);
        t.alphabet[x] = alphabet[x];
    }
    for (auto &v : t.decode)
        v = 0x80;
    for (int i = 0; i < 64; ++i)
        t.decode[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    for (int g = 0; g < 16; ++g) {
        t.spread[4 * g] = static_cast<unsigned char>(3 * g + 1);
        t.spread[4 * g + 1] = static_cast<unsigned char>(3 * g);
        t.spread[4 * g + 2] = static_cast<unsigned char>(3 * g + 2);
        t.spread[4 * g + 3] = static_cast<unsigned char>(3 * g + 1);
        t.pack[3 * g] = static_cast<unsigned char>(4 * g + 2);
        t.pack[3 * g + 1] = static_cast<unsigned char>(4 * g + 1);
        t.pack[3 * g + 2] = static_cast<unsigned char>(4 * g);
    }
    return t;
}();

inline __m512i table(const void *t)
{
    return _mm512_load_si512(t);
}

// Characters -> bytes: the low byte of each of the 64 characters in a, b.
inline __m512i lowBytes(__m512i a, __m512i b)
{
    return _mm512_permutex2var_epi8(a, table(kTables.evenBytes), b);
}

inline bool allAscii(__m512i wide)
{
    return _mm512_test_epi16_mask(wide, _mm512_set1_epi16(short(0xFF80))) == 0;
}

// Bytes -> characters by one permutation per 32: the processors this runs
// on take longer over a masked zero-extending store.
struct Widen {
    __m512i low = table(kTables.widenLow), high = table(kTables.widenHigh), zero = _mm512_setzero_si512();
    Widen() = default;
    __m512i first(__m512i v) const { return _mm512_permutex2var_epi8(v, low, zero); }
    __m512i second(__m512i v) const { return _mm512_permutex2var_epi8(v, high, zero); }
    // The characters of bytes[0, count) of v (count <= 48).
    void store48(char16_t *out, __m512i v, long long count) const
    {
        const __m512i first = this->first(v);
        const __m512i second = this->second(v);
        if (count == 48) {
            _mm512_storeu_si512(out, first);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), _mm512_castsi512_si256(second));
            return;
        }
        const __mmask64 m = firstOf64(count);
        _mm512_mask_storeu_epi16(out, __mmask32(m), first);
        if (const auto rest = __mmask16(m >> 32))
            _mm256_mask_storeu_epi16(out + 32, rest, _mm512_castsi512_si256(second));
    }
};

// Up to 48 characters in[0, count) as bytes; their bits gathered in `wide`.
inline __m512i narrow48(const char16_t *in, long long count, __m512i &wide)
{
    const __mmask64 m = firstOf64(count);
    const __m512i a = count >= 32 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi16(__mmask32(m), in);
    const __m512i b = count > 32 ? _mm512_maskz_loadu_epi16(__mmask32(m >> 32) & 0xFFFF, in + 32)
                                 : _mm512_setzero_si512();
    wide = _mm512_or_si512(wide, _mm512_or_si512(a, b));
    return lowBytes(a, b);
}

struct Base64Writer {
    __m512i spread = table(kTables.spread), shifts = _mm512_set1_epi64(0x3036242A1016040ALL),
            alphabet = table(kTables.alphabet);
    Base64Writer() = default;
    // Writes the Base64 of bytes[0, count) of v (1 to 48; later bytes zero)
    // and returns the end.
    char16_t *step(__m512i v, long long count, char16_t *out) const
    {
        __m512i c = _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, v)),
                                            alphabet);
        if (count == 48) {
            _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(c)));
            _mm512_storeu_si512(out + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(c, 1)));
            return out + 64;
        }
        // Characters past the bits of the last bytes become "=".
        c = _mm512_mask_blend_epi8(firstOf64((count * 4 + 2) / 3), _mm512_set1_epi8('='), c);
        const long long chars = (count + 2) / 3 * 4;
        const __mmask64 m = firstOf64(chars);
        _mm512_mask_storeu_epi16(out, __mmask32(m), _mm512_cvtepu8_epi16(_mm512_castsi512_si256(c)));
        if (const auto high = __mmask32(m >> 32))
            _mm512_mask_storeu_epi16(out + 32, high, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(c, 1)));
        return out + chars;
    }
};

struct Base64Reader {
    __m512i low = table(kTables.decode), high = table(kTables.decode + 64), pack = table(kTables.pack);
    __m512i anyBad = _mm512_setzero_si512(), anyWide = _mm512_setzero_si512();
    Base64Reader() = default;

    // The bytes of the characters at[0, count) (4 to 64, whole groups) in
    // the low 48 bytes; the `padding` last ones, known to be "=", read as
    // zero bits.
    __m512i step(const char16_t *at, long long count, long long padding)
    {
        __m512i a, b;
        if (count == 64 && padding == 0) {
            a = _mm512_loadu_si512(at);
            b = _mm512_loadu_si512(at + 32);
        } else {
            const __mmask64 m = firstOf64(count);
            a = _mm512_maskz_loadu_epi16(__mmask32(m), at);
            b = count > 32 ? _mm512_maskz_loadu_epi16(__mmask32(m >> 32), at + 32) : _mm512_setzero_si512();
            // Past the end: "A", like the padding.
            const __mmask64 filled = ~firstOf64(count - padding);
            const __m512i filler = _mm512_set1_epi16(u'A');
            a = _mm512_mask_blend_epi16(__mmask32(filled), a, filler);
            b = _mm512_mask_blend_epi16(__mmask32(filled >> 32), b, filler);
        }
        // Characters from 128 on are outside the alphabet: their bits are
        // gathered apart, and only the low byte goes to the table.
        anyWide = _mm512_or_si512(anyWide, _mm512_or_si512(a, b));
        const __m512i values = _mm512_permutex2var_epi8(low, lowBytes(a, b), high);
        anyBad = _mm512_or_si512(anyBad, values);
        const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
        const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        return _mm512_permutexvar_epi8(pack, words);
    }

    bool valid() const { return _mm512_movepi8_mask(anyBad) == 0 && allAscii(anyWide); }
};

} // namespace nolu::e2ee::v512

#pragma GCC pop_options
