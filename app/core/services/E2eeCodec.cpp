/*
 * Converts between bytes and UTF-16 Base64, and between UTF-8 and UTF-16 text, with scalar and
 * vector forms of the same steps. The encoder and decoder pick the widest form the cached
 * processor checks allow; a form without a masked last step leaves its remainder to a narrower one
 * or to scalar code. Decoding settles length and padding first, then characters, and returns a
 * byte count or -1. The text helpers work as if the input were ASCII while collecting high bits,
 * and the two that build strings turn to Qt's decoder when one appears. Callers size the output
 * buffers beforehand.
 */
#include "core/services/E2eeCodec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The vector forms need per-function target attributes and __builtin_cpu_supports, so they are
// built for x86-64 under GCC or Clang only. SSE2 belongs to every x86-64 processor, which is why
// the plain _mm_ loops further down run without a check.
#define NOLU_E2EE_X86 1
// GCC 12's AVX-512 headers warn about their own undefined-value helpers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "core/services/E2eeVector512.h"
#endif

namespace nolu::e2ee {

namespace {
// The order is the encoding: index 0 to 63 is the value of the character. The VBMI encoder also
// loads these 64 bytes as two 32-byte halves, so the table has to stay contiguous.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the alphabet (including "=").
constexpr std::array<signed char, 256> kDecode = [] {
    // Built at compile time from kAlphabet, so the two directions cannot drift apart. The entries
    // are signed because callers detect a bad character by the sign bit.
    std::array<signed char, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
}();

// Four characters of a full group; false when one is outside the alphabet.
inline bool decodeGroup(const char16_t *c, unsigned char *out)
{
    // The table has 256 entries, so this test must come before the lookups. One OR covers all
    // four: a single character of 256 or more makes the result at least 256.
    if ((c[0] | c[1] | c[2] | c[3]) >= 256)
        return false;
    const int a = kDecode[c[0]], b = kDecode[c[1]], d = kDecode[c[2]], e = kDecode[c[3]];
    // Valid values are 0 to 63 and a bad one is -1, so the OR is negative exactly when at least
    // one lookup failed.
    if ((a | b | d | e) < 0)
        return false;
    // Four 6-bit values make one 24-bit number, first character highest. "TWFu" gives 19, 22, 5,
    // 46, thus 0x4D616E, stored as 0x4D, 0x61, 0x6E.
    const quint32 g = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(d) << 6) | quint32(e);
    out[0] = static_cast<unsigned char>(g >> 16);
    out[1] = static_cast<unsigned char>(g >> 8);
    out[2] = static_cast<unsigned char>(g);
    return true;
}

// The last group, where "=" may stand for the last `padding` characters.
inline bool decodeLastGroup(const char16_t *c, qsizetype padding, unsigned char *out)
{
    quint32 g = 0;
    for (int j = 0; j < 4; ++j) {
        int v;
        // "=" counts as zero bits only in the last `padding` places. Anywhere else it falls to the
        // table, which holds -1 for it, so "A===" fails at its second character: padding is 2 and
        // only places 2 and 3 may be "=".
        if (c[j] == u'=' && j >= 4 - padding)
            v = 0;
        else if (c[j] >= 256 || (v = kDecode[c[j]]) < 0)
            return false;
        g = (g << 6) | quint32(v);
    }
    // The group is assembled whole and only 3 - padding bytes are copied, so nothing is written
    // past the decoded length. "QQ==" gives 0x410000 and stores the single byte 0x41.
    const unsigned char bytes[3] = {static_cast<unsigned char>(g >> 16), static_cast<unsigned char>(g >> 8),
                                    static_cast<unsigned char>(g)};
    memcpy(out, bytes, size_t(3 - padding));
    return true;
}

// Scalar encoder for any length, used alone and as the end of the SSSE3 form. It writes 4
// characters for each started group of 3 bytes and returns the position after them; n of 0 writes
// nothing.
inline char16_t *encodeTail(const unsigned char *p, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 g = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        out[0] = char16_t(kAlphabet[(g >> 18) & 63]);
        out[1] = char16_t(kAlphabet[(g >> 12) & 63]);
        out[2] = char16_t(kAlphabet[(g >> 6) & 63]);
        out[3] = char16_t(kAlphabet[g & 63]);
        out += 4;
    }
    if (const qsizetype rest = n - i) {
        // One or two bytes are left, placed at the top of the 24 bits with zeros below. One byte
        // 0x41 gives 0x410000, sextets 16 and 16, thus "QQ=="; two bytes fill a third character
        // and need one "=".
        const quint32 g = (quint32(p[i]) << 16) | (rest == 2 ? quint32(p[i + 1]) << 8 : 0);
        out[0] = char16_t(kAlphabet[(g >> 18) & 63]);
        out[1] = char16_t(kAlphabet[(g >> 12) & 63]);
        out[2] = rest == 2 ? char16_t(kAlphabet[(g >> 6) & 63]) : u'=';
        out[3] = u'=';
        out += 4;
    }
    return out;
}

// Splits `in` into the full groups before the last one and the last group.
struct StrictShape {
    qsizetype padding = 0;
    qsizetype bodyChars = 0; // characters in full groups (all when unpadded)
};

// Checks length and trailing "=" only; the characters themselves are left to the decoders. `shape`
// must arrive with its default zeros, since the empty and unpadded cases do not set the padding.
inline bool strictShape(QStringView in, StrictShape &shape)
{
    const qsizetype n = in.size();
    if (n % 4 != 0)
        return false;
    if (n == 0)
        return true;
    // The length is a multiple of 4 and not 0 here, so n - 2 is a valid index. At most two "=" are
    // counted; a third stays an ordinary character and is refused during decoding.
    if (in[n - 1] == u'=')
        shape.padding = in[n - 2] == u'=' ? 2 : 1;
    // A padded last group is kept out of the body because the body decoders refuse "=". With 24
    // characters ending in "==", the body is 20 characters and the last group 4.
    shape.bodyChars = shape.padding ? n - 4 : n;
    return true;
}

#ifdef NOLU_E2EE_X86
bool hasSsse3()
{
    // The static keeps the answer, so the processor is asked once, on first use. The other has
    // functions do the same.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// 12 bytes in (16 readable) -> 16 Base64 characters as bytes.
__attribute__((target("ssse3"))) inline __m128i encodeBlock(__m128i in)
{
    in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    // After the shuffle each 32-bit word holds bytes b1 b0 b2 b1, with its sextets at bits 10, 4,
    // 22 and 16. Multiplying 16-bit halves stands in for shifts of different lengths: the high
    // product moves the first and third sextets right by 10 and 6.
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003F03F0));
    // The low product moves the second and fourth sextets left by 4 and 8. Together with t1, each
    // byte then holds one sextet, in output order.
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i sextets = _mm_or_si128(t1, t3);
    // Sextet -> character: add the offset of its alphabet range.
    const __m128i lut = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    // The saturating subtraction gives 0 for values up to 51 and 1 to 12 for 52 to 63; the next
    // line adds 1 to values above 25. So 0-25 use entry 0, 26-51 entry 1, digits 2 to 11, "+" 12
    // and "/" 13. For example 62 gives 11 + 1 = 12, whose offset -19 makes 43, "+".
    __m128i indices = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    indices = _mm_sub_epi8(indices, _mm_cmpgt_epi8(sextets, _mm_set1_epi8(25)));
    return _mm_add_epi8(sextets, _mm_shuffle_epi8(lut, indices));
}

__attribute__((target("ssse3"))) char16_t *encodeBase64Ssse3(const unsigned char *in, qsizetype n, char16_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    qsizetype i = 0;
    // Each step reads 16 bytes and uses 12.
    for (; i + 16 <= n; i += 12, out += 16) {
        const __m128i chars = encodeBlock(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        // Interleaving with zero bytes widens the 16 characters to little-endian UTF-16, eight per
        // store.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chars, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chars, zero));
    }
    // The loop stops with fewer than 16 bytes left, which may still include a full step of 12;
    // encodeTail takes those and adds any padding.
    return encodeTail(in + i, n - i, out);
}

// 16 characters -> 12 bytes; false when one is outside the alphabet.
__attribute__((target("ssse3"))) inline bool decodeBlock(const char16_t *c, unsigned char *out)
{
    const __m128i lo16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i hi16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8));
    // Characters above 255 saturate to 0 or 255, both outside the alphabet.
    __m128i str = _mm_packus_epi16(lo16, hi16);
    // Two lookups, by low and by high nibble, classify each byte: a shared bit means the character
    // is outside the alphabet. "A" (0x41) gives 0x11 and 0x04, nothing shared; "@" (0x40) gives
    // 0x15 and 0x04, which share 0x04. Bytes from 0x80 on get 0x10, a bit present in every entry
    // of lutLo.
    const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                        0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10);
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    // There is no byte shift, so whole 32-bit words are shifted and bits of the neighbouring byte
    // come in. The mask leaves one such bit, 0x20, which the byte shuffle ignores: it looks at
    // bits 0 to 3 and bit 7.
    const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(str, 4), mask2F);
    const __m128i loNibbles = _mm_and_si128(str, mask2F);
    const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
    const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0)
        return false;
    // "/" shares its high nibble with "+" but needs another offset. The comparison yields -1 for
    // it, moving its index from 2 to 1: 47 + 16 = 63, while "+" keeps 43 + 19 = 62.
    const __m128i eq2F = _mm_cmpeq_epi8(str, mask2F);
    const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(eq2F, hiNibbles));
    str = _mm_add_epi8(str, roll);
    // Sextets -> bytes, then drop the empty fourth byte of each word.
    const __m128i pairs = _mm_maddubs_epi16(str, _mm_set1_epi32(0x01400140));
    const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    // Stored as 8 and then 4 bytes so that exactly 12 are written. A 16-byte store would run past
    // an output sized for the decoded data, such as a 12-byte IV.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    memcpy(out + 8, &last, 4);
    return true;
}

// Decodes whole blocks of 16 and returns the characters consumed, or -1 for a bad one. Up to 15
// characters may remain for the caller, and blocks before a bad one are already in `out`.
__attribute__((target("ssse3"))) qsizetype decodeBodySsse3(const char16_t *c, qsizetype chars, unsigned char *out)
{
    qsizetype i = 0;
    for (; i + 16 <= chars; i += 16, out += 12) {
        if (!decodeBlock(c + i, out))
            return -1;
    }
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The same steps as above on two blocks at once, one per 128-bit lane.
__attribute__((target("avx2"))) char16_t *encodeBase64Avx2(const unsigned char *in, qsizetype n, char16_t *out)
{
    const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, //
                                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    qsizetype i = 0;
    // Each step reads 12 + 16 bytes and uses 24.
    for (; i + 28 <= n; i += 24, out += 32) {
        // The two loads overlap and start 12 bytes apart, so each 128-bit lane begins with its own
        // 12 input bytes. The shuffle cannot move bytes across lanes, which is why one 32-byte
        // load would not do.
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 12));
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
        const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00));
        const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
        const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0));
        const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
        const __m256i sextets = _mm256_or_si256(t1, t3);
        __m256i indices = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
        indices = _mm256_sub_epi8(indices, _mm256_cmpgt_epi8(sextets, _mm256_set1_epi8(25)));
        v = _mm256_add_epi8(sextets, _mm256_shuffle_epi8(lut, indices));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    // Fewer than 28 bytes remain; the SSSE3 form takes at most one more step and passes the rest
    // to encodeTail.
    return encodeBase64Ssse3(in + i, n - i, out);
}

bool hasVbmi()
{
    static const bool has = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512bw") && hasAvx2();
    return has;
}

#define NOLU_VBMI_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

NOLU_VBMI_TARGET inline __m256i encodeVbmiBlock(__m256i v, __m256i shuffle, __m256i shifts, __m256i alphabetLo,
                                                __m256i alphabetHi)
{
    // The multishift picks eight bits at each given offset, so two foreign bits sit above every
    // sextet. They need no masking, because the permutation below uses only the low six bits as
    // its index into the 64 characters.
    v = _mm256_multishift_epi64_epi8(shifts, _mm256_permutexvar_epi8(shuffle, v));
    return _mm256_permutex2var_epi8(alphabetLo, v, alphabetHi);
}

// 24 bytes -> 32 characters in three byte permutations and shifts.
NOLU_VBMI_TARGET char16_t *encodeBase64Vbmi(const unsigned char *in, qsizetype n, char16_t *out)
{
    // b1 b0 b2 b1 for each group of three: its four sextets then lie at
    // bit offsets 10, 4, 22, 16 of the 32-bit word.
    const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                             13, 12, 14, 13, 16, 15, 17, 16, 19, 18, 20, 19, 22, 21, 23, 22);
    // Offsets for the two 32-bit words in each 64-bit lane, lowest byte first: 10, 4, 22, 16, then
    // the same plus 32.
    const __m256i shifts = _mm256_set1_epi64x(0x3036242A1016040ALL);
    const __m256i alphabetLo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kAlphabet));
    const __m256i alphabetHi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kAlphabet + 32));
    qsizetype i = 0;
    for (; i + 24 <= n; i += 24, out += 32) {
        // The mask limits the load to 24 bytes, so the loop can run up to the exact end of the
        // input, unlike the forms that read ahead.
        const __m256i v = encodeVbmiBlock(_mm256_maskz_loadu_epi8(0xFFFFFF, in + i), shuffle, shifts, alphabetLo, alphabetHi);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    if (const qsizetype rest = n - i) {
        // The last bytes zero-padded; characters past their bits become "=".
        const __m256i v = encodeVbmiBlock(_mm256_maskz_loadu_epi8(__mmask32((1u << rest) - 1), in + i), shuffle, shifts,
                                          alphabetLo, alphabetHi);
        // Characters that carry input bits, the rest of the last group being "=": 1 byte gives 2,
        // 2 bytes give 3, 3 give 4 and 4 give 6.
        const qsizetype meaningful = (rest * 4 + 2) / 3;
        const qsizetype chars = base64Length(rest);
        const __m256i c = _mm256_mask_blend_epi8(__mmask32((1u << meaningful) - 1), _mm256_set1_epi8('='), v);
        // The shift is done in 64 bits because 22 or 23 remaining bytes make 32 characters, and
        // shifting a 32-bit one by 32 is undefined. The two masked stores then write `chars`
        // characters and no more.
        const __mmask32 store = __mmask32((quint64(1) << chars) - 1);
        _mm256_mask_storeu_epi16(out, __mmask16(store), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(c)));
        _mm256_mask_storeu_epi16(out + 16, __mmask16(store >> 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(c, 1)));
        out += chars;
    }
    return out;
}

__attribute__((target("avx2"))) qsizetype decodeBodyAvx2(const char16_t *c, qsizetype chars, unsigned char *out)
{
    // Both 128-bit lanes hold the same 16 entries because the shuffle looks up within its own
    // lane. The tables and the checks are those of decodeBlock.
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A, //
                                           0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, //
                                           0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, //
                                             0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype i = 0;
    for (; i + 32 <= chars; i += 32, out += 24) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i + 16));
        // packus works per lane: put the four quarters back in order.
        __m256i str = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
        const __m256i loNibbles = _mm256_and_si256(str, mask2F);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        // testz is true when the two lookups share no bit in any of the 32 bytes, so one bad
        // character rejects the whole step before anything of it is stored.
        if (!_mm256_testz_si256(lo, hi))
            return -1;
        const __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
        str = _mm256_add_epi8(str, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles)));
        const __m256i pairs = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_shuffle_epi8(words, pack);
        const __m128i first = _mm256_castsi256_si128(bytes);
        const __m128i second = _mm256_extracti128_si256(bytes, 1);
        // 12 + 12 bytes: the first store's last four are overwritten by the second.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12), second);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
        memcpy(out + 20, &last, 4);
    }
    // Up to 31 characters remain, of which the SSSE3 form may take one block. Its count is added
    // to i, so the caller learns how many characters are done in all.
    const qsizetype rest = decodeBodySsse3(c + i, chars - i, out);
    return rest < 0 ? -1 : i + rest;
}

// The value of each character below 128, 0x80 for the others.
constexpr std::array<unsigned char, 128> kDecode7 = [] {
    std::array<unsigned char, 128> t{};
    for (auto &v : t)
        v = 0x80;
    // Bit 7 marks a bad character because the vector form gathers exactly that bit. Valid values
    // stay below 64 and leave it clear.
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return t;
}();

// 32 characters -> 24 bytes per step: a 128-entry table in two 64-entry
// byte permutations.
NOLU_VBMI_TARGET qsizetype decodeBodyVbmi(const char16_t *c, qsizetype chars, unsigned char *out)
{
    const auto *t = reinterpret_cast<const __m256i *>(kDecode7.data());
    const __m256i low0 = _mm256_loadu_si256(t), low1 = _mm256_loadu_si256(t + 1);
    const __m256i high0 = _mm256_loadu_si256(t + 2), high1 = _mm256_loadu_si256(t + 3);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24,
                                          30, 29, 28, 0, 0, 0, 0, 0, 0, 0, 0);
    qsizetype i = 0;
    for (; i + 32 <= chars; i += 32, out += 24) {
        // Characters above 255 saturate to 255, outside the table.
        const __m256i str = _mm512_cvtusepi16_epi8(_mm512_loadu_si512(c + i));
        // Each permutation indexes 64 bytes with the low six bits of the character, so both halves
        // of the table are looked up for every character and bit 0x40 chooses between them below.
        const __m256i low = _mm256_permutex2var_epi8(low0, str, low1);
        const __m256i high = _mm256_permutex2var_epi8(high0, str, high1);
        const __m256i values = _mm256_mask_blend_epi8(_mm256_test_epi8_mask(str, _mm256_set1_epi8(0x40)), low, high);
        // One test finds both kinds of bad character: the table gives 0x80 for ASCII outside the
        // alphabet, and the character's own top bit is set from 128 on, where the lookup means
        // nothing.
        if (_mm256_movemask_epi8(_mm256_or_si256(values, str)) != 0)
            return -1;
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        _mm256_mask_storeu_epi8(out, 0xFFFFFF, _mm256_permutexvar_epi8(pack, words));
    }
    const qsizetype rest = decodeBodySsse3(c + i, chars - i, out);
    return rest < 0 ? -1 : i + rest;
}

// The same steps on 512-bit registers, 48 bytes and 64 characters at a
// time, the last step masked: no length needs a scalar tail.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")

bool hasVbmi512()
{
    static const bool has = hasVbmi() && __builtin_cpu_supports("avx512f");
    return has;
}

// 48 bytes -> 64 characters per step, the last step masked.
char16_t *encodeBase64Vbmi512(const unsigned char *in, qsizetype n, char16_t *out)
{
    const v512::Base64Writer writer;
    for (qsizetype i = 0; i < n; i += 48) {
        // The last step may hold 1 to 48 bytes. For n = 100 the counts are 48, 48 and 4; the
        // masked load leaves the bytes past `count` unread.
        const qsizetype count = std::min<qsizetype>(n - i, 48);
        out = writer.step(_mm512_maskz_loadu_epi8(v512::firstOf64(count), in + i), count, out);
    }
    return out;
}

// 64 characters -> 48 bytes per step, the last step masked.
qsizetype decodeVbmi512(const char16_t *c, qsizetype chars, qsizetype padding, unsigned char *out)
{
    v512::Base64Reader reader;
    for (qsizetype i = 0; i < chars; i += 64, out += 48) {
        const qsizetype count = std::min<qsizetype>(chars - i, 64);
        // Only the step that reaches the end of the text is given the padding. An earlier step
        // passes 0, so "=" gets no allowance there.
        const qsizetype pad = i + count == chars ? padding : 0;
        _mm512_mask_storeu_epi8(out, v512::firstOf64(count / 4 * 3 - pad), reader.step(c + i, count, pad));
    }
    // Validity is asked once, after every step, so there is no early stop: on -1 `out` has already
    // been written over its full decoded length.
    return reader.valid() ? chars / 4 * 3 - padding : -1;
}
#pragma GCC pop_options
#endif

// A named form runs without a processor check, so only Best, which checks for itself, may be used
// before the matching has function has said yes.
enum class Form { Scalar, Ssse3, Avx2, Vbmi, Vbmi512, Best };

// Returns the decoded length, 0 for empty input, or -1 for a bad shape or character. After -1
// `out` may hold part of the result, which the caller has to disregard.
qsizetype decodeStrict(QStringView in, unsigned char *out, Form form)
{
    StrictShape shape;
    if (!strictShape(in, shape))
        return -1;
    if (in.isEmpty())
        return 0;
    const char16_t *c = in.utf16();
    qsizetype i = 0;
#ifdef NOLU_E2EE_X86
    if (form == Form::Best)
        form = hasVbmi512() ? Form::Vbmi512
            : hasVbmi()     ? Form::Vbmi
            : hasAvx2()     ? Form::Avx2
            : hasSsse3()    ? Form::Ssse3
                            : Form::Scalar;
    // This form handles padding and short ends by itself, so it takes the whole text and not just
    // the body.
    if (form == Form::Vbmi512)
        return decodeVbmi512(c, in.size(), shape.padding, out);
    if (form != Form::Scalar) {
        i = form == Form::Vbmi ? decodeBodyVbmi(c, shape.bodyChars, out)
            : form == Form::Avx2 ? decodeBodyAvx2(c, shape.bodyChars, out)
                                 : decodeBodySsse3(c, shape.bodyChars, out);
        if (i < 0)
            return -1;
    }
#else
    Q_UNUSED(form);
#endif
    // Every vector step turns 4 characters into 3 bytes, so the output position follows from i.
    // For 24 characters ending in "==", i is 16 and o is out + 12; one more group reaches 15 bytes
    // and the last group adds 1, in all 24 / 4 * 3 - 2 = 16.
    unsigned char *o = out + i / 4 * 3;
    for (; i < shape.bodyChars; i += 4, o += 3) {
        if (!decodeGroup(c + i, o))
            return -1;
    }
    if (shape.padding && !decodeLastGroup(c + i, shape.padding, o))
        return -1;
    return in.size() / 4 * 3 - shape.padding;
}
} // namespace

// Lists the forms this processor can run, widest first, so each returned pointer may be called
// directly. The scalar form is not among them, and the list is empty where the vector code is not
// built.
QList<std::pair<const char *, Base64Encoder>> base64EncoderForms()
{
    QList<std::pair<const char *, Base64Encoder>> forms;
#ifdef NOLU_E2EE_X86
    if (hasVbmi512())
        forms.append({"vbmi512", &encodeBase64Vbmi512});
    if (hasVbmi())
        forms.append({"vbmi", &encodeBase64Vbmi});
    if (hasAvx2())
        forms.append({"avx2", &encodeBase64Avx2});
    if (hasSsse3())
        forms.append({"ssse3", &encodeBase64Ssse3});
#endif
    return forms;
}

QList<std::pair<const char *, Base64Decoder>> base64DecoderForms()
{
    // Each entry pins one form through decodeStrict, so the shape check and the scalar end are
    // included. The lambdas capture nothing and convert to plain function pointers.
    QList<std::pair<const char *, Base64Decoder>> forms;
#ifdef NOLU_E2EE_X86
    if (hasVbmi512())
        forms.append({"vbmi512", [](QStringView in, unsigned char *out) { return decodeStrict(in, out, Form::Vbmi512); }});
    if (hasVbmi())
        forms.append({"vbmi", [](QStringView in, unsigned char *out) { return decodeStrict(in, out, Form::Vbmi); }});
    if (hasAvx2())
        forms.append({"avx2", [](QStringView in, unsigned char *out) { return decodeStrict(in, out, Form::Avx2); }});
    if (hasSsse3())
        forms.append({"ssse3", [](QStringView in, unsigned char *out) { return decodeStrict(in, out, Form::Ssse3); }});
#endif
    return forms;
}

bool vectorPathAvailable()
{
#ifdef NOLU_E2EE_X86
    // SSSE3 is the least of the Base64 vector forms, so its absence means that Base64 runs in
    // scalar code.
    return hasSsse3();
#else
    return false;
#endif
}

char16_t *encodeBase64Scalar(const unsigned char *in, qsizetype n, char16_t *out)
{
    return encodeTail(in, n, out);
}

char16_t *encodeBase64(const unsigned char *in, qsizetype n, char16_t *out)
{
#ifdef NOLU_E2EE_X86
    if (hasVbmi512())
        return encodeBase64Vbmi512(in, n, out);
    if (hasVbmi())
        return encodeBase64Vbmi(in, n, out);
    if (hasAvx2())
        return encodeBase64Avx2(in, n, out);
    if (hasSsse3())
        return encodeBase64Ssse3(in, n, out);
#endif
    return encodeTail(in, n, out);
}

// Leaves `padding` untouched on false. True speaks for length and trailing "=" only; a text with
// characters outside the alphabet can still pass.
bool strictBase64Shape(QStringView in, qsizetype &padding)
{
    StrictShape shape;
    if (!strictShape(in, shape))
        return false;
    padding = shape.padding;
    return true;
}

qsizetype decodeBase64StrictScalar(QStringView in, unsigned char *out)
{
    return decodeStrict(in, out, Form::Scalar);
}

qsizetype decodeBase64Strict(QStringView in, unsigned char *out)
{
#ifdef NOLU_E2EE_X86
    // Sixteen characters without "=" (an IV) are one block of the 128-bit form.
    if (in.size() == 16 && hasSsse3() && decodeBlock(in.utf16(), out))
        return 12;
#endif
    return decodeStrict(in, out, Form::Best);
}

#ifdef NOLU_E2EE_X86
namespace {
// Both return the count of leading 16-character steps done, stopping early
// at a non-ASCII one.
__attribute__((target("avx2"))) qsizetype narrowAsciiAvx2(const char16_t *c, qsizetype n, unsigned char *out)
{
    // These bits are clear in a 16-bit character exactly when it is below 128, so one AND tests
    // for ASCII.
    const __m256i high = _mm256_set1_epi16(short(0xFF80));
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + i + 16));
        // Stopping without a verdict is enough: the caller goes on from i in steps of 16 and meets
        // the same character again.
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high))
            return i;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    return i;
}

// The count of leading 16-byte steps done; `any` collects their bits.
__attribute__((target("avx2"))) qsizetype decryptWidenAvx2(const unsigned char *ct, unsigned char *ks, qsizetype n,
                                                          char16_t *out, unsigned char &any)
{
    __m128i acc = _mm_setzero_si128();
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ct + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(ks + i)));
        // The keystream is wiped block by block as soon as it has been used, while it is still in
        // cache.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ks + i), _mm_setzero_si128());
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_cvtepu8_epi16(p));
        acc = _mm_or_si128(acc, p);
    }
    // Only the top bit of the collected bytes matters, so it is reduced to 0x80 or nothing, which
    // the caller's comparison with 0x80 understands.
    any |= _mm_movemask_epi8(acc) != 0 ? 0x80 : 0;
    return i;
}

__attribute__((target("avx2"))) qsizetype widenAsciiAvx2(const unsigned char *in, qsizetype n, char16_t *out)
{
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(v) != 0)
            return i;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_cvtepu8_epi16(v));
    }
    return i;
}
} // namespace
#endif

// Returns false once a character of 128 or more is found; `out` then holds a partly written or
// truncated copy that must not be used. Empty input gives true.
bool narrowAscii(QStringView in, unsigned char *out)
{
    const char16_t *c = in.utf16();
    const qsizetype n = in.size();
    qsizetype i = 0;
#ifdef NOLU_E2EE_X86
    if (hasAvx2())
        i = narrowAsciiAvx2(c, n, out);
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i + 8));
        // The comparison marks 16-bit lanes without high bits, so all 16 mask bits are set only
        // when both halves are pure ASCII. The test must precede the pack, which saturates larger
        // characters and would hide them.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    // The last characters, or all of them without vector code, are narrowed without branching and
    // judged once at the end.
    char16_t any = 0;
    for (; i < n; ++i) {
        any |= c[i];
        out[i] = static_cast<unsigned char>(c[i]);
    }
    return any < 0x80;
}

// Exclusive-ors the first n bytes and leaves the whole mask zeroed, including the part that was
// not needed. maskSize must be at least n, since the difference becomes an unsigned length.
void xorAndClear(unsigned char *data, unsigned char *mask, qsizetype n, qsizetype maskSize)
{
    qsizetype i = 0;
#ifdef NOLU_E2EE_X86
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(data + i), _mm_xor_si128(d, m));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(mask + i), zero);
    }
#endif
    for (; i < n; ++i) {
        data[i] ^= mask[i];
        mask[i] = 0;
    }
    memset(mask + i, 0, size_t(maskSize - i));
}

QString fromUtf8(const unsigned char *in, qsizetype n)
{
    // Qt decides what empty input becomes, so a null pointer and an empty buffer keep the meaning
    // its decoder gives them.
    if (n == 0)
        return QString::fromUtf8(reinterpret_cast<const char *>(in), n);
    // Widened while checked: a text that turns out not to be ASCII goes to
    // Qt's decoder instead.
    QString out(n, Qt::Uninitialized);
    auto *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype i = 0;
#ifdef NOLU_E2EE_X86
    if (hasAvx2())
        i = widenAsciiAvx2(in, n, o);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // Leaves the loop instead of returning; the byte loop below then meets the same high bit
        // and the text goes to Qt.
        if (_mm_movemask_epi8(v) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    unsigned char any = 0;
    for (; i < n; ++i) {
        any |= in[i];
        o[i] = in[i];
    }
    // The decoder starts again from `in`, which was only read, so the partly widened string is
    // simply dropped.
    if (any >= 0x80)
        return QString::fromUtf8(reinterpret_cast<const char *>(in), n);
    return out;
}

// Decrypts and widens in one pass, so ASCII plaintext is written only to the returned string and
// `ct` keeps its ciphertext. The keystream is zeroed on every path; keystreamSize must be at least
// n.
QString decryptToText(unsigned char *ct, unsigned char *keystream, qsizetype n, qsizetype keystreamSize)
{
    if (n == 0) {
        memset(keystream, 0, size_t(keystreamSize));
        return QString::fromUtf8(reinterpret_cast<const char *>(ct), 0);
    }
    QString out(n, Qt::Uninitialized);
    auto *o = reinterpret_cast<char16_t *>(out.data());
    unsigned char any = 0;
    qsizetype i = 0;
#ifdef NOLU_E2EE_X86
    if (hasAvx2())
        i = decryptWidenAvx2(ct, keystream, n, o, any);
#endif
    for (; i < n; ++i) {
        const unsigned char p = ct[i] ^ keystream[i];
        keystream[i] = 0;
        o[i] = p;
        any |= p;
    }
    // The loops cleared the first n bytes while using them; this clears the surplus.
    memset(keystream + n, 0, size_t(keystreamSize - n));
    if (any < 0x80)
        return out;
    // Not ASCII: the widened bytes go back to bytes for Qt's decoder.
    for (i = 0; i < n; ++i)
        ct[i] = static_cast<unsigned char>(o[i]);
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(ct), n);
    // Both temporary plaintext copies are wiped before returning, with a call the compiler does
    // not drop as a dead store. Only `text` still holds the message; `ct` comes back as zeros in
    // this case.
    OPENSSL_cleanse(ct, size_t(n));
    OPENSSL_cleanse(o, size_t(n) * sizeof(char16_t));
    return text;
}

} // namespace nolu::e2ee

#ifdef NOLU_E2EE_X86
#pragma GCC diagnostic pop
#endif
