#pragma once

// The text conversions on the message encryption path, written to run
// without allocating: standard Base64 with padding straight into UTF-16, the
// strict Base64 reading of the form this client writes, and the ASCII case of
// UTF-16 <-> UTF-8. Where the processor allows it the bulk of each runs 16
// characters at a time; the *Scalar forms give the same results and serve as
// the reference the vector forms are checked against.

#include <QList>
#include <QString>
#include <QStringView>

namespace nolu::e2ee {

// Characters of the padded Base64 form of `bytes` bytes.
constexpr qsizetype base64Length(qsizetype bytes)
{
    return (bytes + 2) / 3 * 4;
}

// Writes the padded Base64 of in[0, n) to `out` (base64Length(n) characters);
// returns the end.
char16_t *encodeBase64(const unsigned char *in, qsizetype n, char16_t *out);
char16_t *encodeBase64Scalar(const unsigned char *in, qsizetype n, char16_t *out);

// Each vector form of encodeBase64 this processor runs, by name, so that
// tests compare every one and not just the one in use.
using Base64Encoder = char16_t *(*)(const unsigned char *in, qsizetype n, char16_t *out);
QList<std::pair<const char *, Base64Encoder>> base64EncoderForms();

// Reads `in` when it is Base64 in exactly the form this client writes: a
// multiple of four characters of the standard alphabet, "=" only as the one
// or two last characters. Writes at most in.size() / 4 * 3 bytes to `out`
// and returns their count; -1 for anything else (the caller then tries a
// more lenient reader).
qsizetype decodeBase64Strict(QStringView in, unsigned char *out);
qsizetype decodeBase64StrictScalar(QStringView in, unsigned char *out);

// Whether `in` has the outward form decodeBase64Strict takes (a multiple
// of four characters), and how many "=" end it (0 to 2); the characters
// themselves are not checked.
bool strictBase64Shape(QStringView in, qsizetype &padding);

// Each vector form of decodeBase64Strict this processor runs, by name.
using Base64Decoder = qsizetype (*)(QStringView in, unsigned char *out);
QList<std::pair<const char *, Base64Decoder>> base64DecoderForms();

// Writes the UTF-8 of `in` (its size in bytes) to `out` when every character
// is ASCII and returns true; false otherwise (`out` may then hold the ASCII
// start of the text).
bool narrowAscii(QStringView in, unsigned char *out);

// The text of UTF-8 in[0, n): widened directly when all bytes are ASCII,
// through Qt's decoder otherwise.
QString fromUtf8(const unsigned char *in, qsizetype n);

// data[i] ^= mask[i] for i in [0, n), then mask[0, maskSize) = 0 (maskSize
// >= n; the zeroing cannot be optimised away: the mask outlives the call).
void xorAndClear(unsigned char *data, unsigned char *mask, qsizetype n, qsizetype maskSize);

// The text of UTF-8 bytes ct[i] ^ keystream[i] for i in [0, n), as fromUtf8
// gives it; then keystream[0, keystreamSize) = 0. The plain bytes are stored
// only for a text that is not ASCII (in `ct`, cleared again after use).
QString decryptToText(unsigned char *ct, unsigned char *keystream, qsizetype n, qsizetype keystreamSize);

// Whether the vector forms are in use on this processor.
bool vectorPathAvailable();

} // namespace nolu::e2ee
