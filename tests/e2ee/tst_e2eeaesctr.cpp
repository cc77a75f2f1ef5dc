/*
 * Checks AesCtr, which encrypts and decrypts directly between bytes, UTF-16 text and Base64,
 * against a keystream built block by block with OpenSSL. checkAgainstReference runs one case
 * through the operations at one width, and the tests call it for each width that AesCtr::widths()
 * lists, with chosen and with random lengths and counters. Two further tests feed characters that
 * have to be refused. Output buffers in the comparison are larger than needed and filled with a
 * known value, so a write past the end is noticed.
 */
#include "core/services/E2eeAesCtr.h"
#include "core/services/E2eeCodec.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <openssl/evp.h>

#include <vector>

using nolu::e2ee::AesCtr;

namespace {
QByteArray randomBytes(QRandomGenerator &rng, qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// The keystream built independently: OpenSSL's AES of IV || big-endian
// counter blocks, the counter wrapping at 32 bits.
QByteArray referenceKeystream(const QByteArray &key, const QByteArray &iv, quint32 counter, qsizetype n)
{
    // Rounded up to whole blocks: 17 bytes need two, 0 bytes none. The surplus is cut off at the
    // end.
    const qsizetype blocks = (n + 15) / 16;
    QByteArray in(blocks * 16, '\0');
    for (qsizetype b = 0; b < blocks; ++b) {
        memcpy(in.data() + b * 16, iv.constData(), 12);
        // The sum is taken in 32 bits, so 0xFFFFFFFF is followed by 0 and the IV bytes in front
        // stay untouched. OpenSSL's own CTR mode would carry into them, which is why the blocks
        // are built by hand and encrypted singly in ECB mode.
        qToBigEndian(quint32(counter + quint32(b)), in.data() + b * 16 + 12);
    }
    QByteArray out(in.size(), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    // Padding is switched off because the input is already whole blocks, and the output has to
    // match it block for block.
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, u(key), nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &written, u(in), int(in.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out.left(n) : QByteArray("<openssl failed>");
}

// `b` must be at least as long as `a`; any bytes beyond that are ignored.
QByteArray xored(const QByteArray &a, const QByteArray &b)
{
    QByteArray out(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// Runs all three operations on one case and compares each with the reference.
void checkAgainstReference(const QByteArray &key, const QByteArray &iv, quint32 counter, const QByteArray &data,
                           int width)
{
    // The width is chosen before the key is set, and the tests below keep to the same order. A
    // failing QCOMPARE leaves only this helper, so callers that loop have to ask Qt Test whether
    // the test has failed.
    AesCtr aes;
    aes.setWidth(width);
    aes.setKey(u(key));
    const qsizetype n = data.size();
    const QByteArray expected = xored(data, referenceKeystream(key, iv, counter, n));

    // A guard after the data shows a write past the end.
    QByteArray inPlace = data + QByteArray(32, '\xA5');
    aes.xorInPlace(u(iv), counter, reinterpret_cast<unsigned char *>(inPlace.data()), n);
    QCOMPARE(inPlace.left(n), expected);
    QCOMPARE(inPlace.mid(n), QByteArray(32, '\xA5'));

    // Decrypting the expected ciphertext widens the original bytes.
    std::vector<char16_t> wide(size_t(n) + 32, u'#');
    // The return value tells whether all decrypted bytes were below 0x80. For empty input that is
    // true, as expectedAscii starts out true.
    const bool ascii = aes.xorWiden(u(iv), counter, u(expected), n, wide.data());
    bool expectedAscii = true;
    for (qsizetype i = 0; i < n; ++i) {
        QCOMPARE(int(wide[size_t(i)]), int(static_cast<unsigned char>(data[i])));
        expectedAscii = expectedAscii && static_cast<unsigned char>(data[i]) < 0x80;
    }
    for (size_t i = size_t(n); i < wide.size(); ++i)
        QCOMPARE(wide[i], u'#');
    QCOMPARE(ascii, expectedAscii);

    // Encrypting the text of an ASCII version of the bytes.
    QByteArray asciiData = data;
    // Clearing the top bit turns any byte into ASCII, which narrowXor requires. Each byte then
    // matches one UTF-16 unit of `text`, so `n` serves as the length of both.
    for (char &c : asciiData)
        c = char(c & 0x7F);
    const QString text = QString::fromLatin1(asciiData);
    QByteArray narrowed(n + 32, '\xA5');
    QVERIFY(aes.narrowXor(u(iv), counter, reinterpret_cast<const char16_t *>(text.constData()), n,
                          reinterpret_cast<unsigned char *>(narrowed.data())));
    const QByteArray asciiCipher = xored(asciiData, referenceKeystream(key, iv, counter, n));
    QCOMPARE(narrowed.left(n), asciiCipher);
    QCOMPARE(narrowed.mid(n), QByteArray(32, '\xA5'));

    // The direct Base64 forms do not exist at each width, so the remaining checks run only where
    // they do.
    if (!aes.fusesBase64())
        return;
    // Straight between text and Base64: the same as the steps one by one.
    const QString b64 = QString::fromLatin1(asciiCipher.toBase64());
    std::vector<char16_t> encoded(size_t(b64.size()) + 32, u'#');
    // Returns the position behind the last character written, or null if the text is not ASCII.
    // The distance from the start must equal the Base64 length, padding included.
    const char16_t *end = aes.narrowXorBase64(u(iv), counter, reinterpret_cast<const char16_t *>(text.constData()), n,
                                              encoded.data());
    QVERIFY(end);
    QCOMPARE(end - encoded.data(), b64.size());
    QCOMPARE(QStringView(encoded.data(), b64.size()), QStringView(b64));
    QCOMPARE(encoded[size_t(b64.size())], u'#');
    if (n == 0)
        return;
    const QString cipherB64 = QString::fromLatin1(expected.toBase64());
    // The reader is told the number of padding characters and does not count them itself. A cipher
    // text of 200 bytes leaves a rest of two and ends in one "=", while a single byte ends in two.
    const qsizetype padding = cipherB64.endsWith(QLatin1String("==")) ? 2 : cipherB64.endsWith(u'=') ? 1 : 0;
    std::vector<char16_t> read(size_t(n) + 32, u'#');
    const AesCtr::Read result = aes.base64XorWiden(u(iv), counter, reinterpret_cast<const char16_t *>(cipherB64.constData()),
                                                   cipherB64.size(), padding, read.data());
    QCOMPARE(result, expectedAscii ? AesCtr::Read::Ascii : AesCtr::Read::NotAscii);
    for (qsizetype i = 0; i < n; ++i)
        QCOMPARE(int(read[size_t(i)]), int(static_cast<unsigned char>(data[i])));
    for (size_t i = size_t(n); i < read.size(); ++i)
        QCOMPARE(read[i], u'#');
}
} // namespace

class TestE2eeAesCtr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so on a processor without the
    // instructions every one of them is skipped before AesCtr is used.
    void init()
    {
        if (!AesCtr::available())
            QSKIP("this processor has no AES instructions; OpenSSL is used instead");
    }

    void matchesOpenSsl_data()
    {
        QTest::addColumn<quint32>("counter");
        QTest::addColumn<int>("length");
        // Each tail size of the one-, four- and sixteen-block steps, the
        // batches of the Base64 forms (four steps of 48 bytes, or five: 240
        // bytes of the 256 a batch computes), and the wrap.
        QTest::newRow("empty") << 2u << 0;
        QTest::newRow("one byte") << 2u << 1;
        QTest::newRow("one block less one") << 2u << 15;
        QTest::newRow("one block") << 2u << 16;
        QTest::newRow("one block and one") << 2u << 17;
        QTest::newRow("four blocks less one") << 2u << 63;
        QTest::newRow("four blocks") << 2u << 64;
        QTest::newRow("four blocks and one") << 2u << 65;
        QTest::newRow("eight blocks less one") << 2u << 127;
        QTest::newRow("eight blocks") << 2u << 128;
        QTest::newRow("eight blocks and one") << 2u << 129;
        QTest::newRow("a usual message") << 2u << 200;
        QTest::newRow("twelve blocks") << 2u << 192;
        QTest::newRow("twelve blocks and one") << 2u << 193;
        QTest::newRow("five steps less one") << 2u << 239;
        QTest::newRow("five steps") << 2u << 240;
        QTest::newRow("five steps and one") << 2u << 241;
        QTest::newRow("sixteen blocks less one") << 2u << 255;
        QTest::newRow("sixteen blocks") << 2u << 256;
        QTest::newRow("sixteen blocks and one") << 2u << 257;
        QTest::newRow("ten steps and one") << 2u << 481;
        QTest::newRow("thirty-two blocks") << 2u << 512;
        QTest::newRow("long") << 2u << 5000;
        // The blocks use the counters 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1, so the wrap falls in the
        // middle of the first four.
        QTest::newRow("counter wraps inside the four-block step") << 0xFFFFFFFEu << 200;
        // Twenty bytes are one block and four bytes more, and those four already use counter 0.
        QTest::newRow("counter wraps in the tail") << 0xFFFFFFFFu << 20;
        // Sixteen blocks, or 256 bytes, use up the counters to 0xFFFFFFFF, so the next batch
        // begins at 0.
        QTest::newRow("counter wraps in a second batch") << 0xFFFFFFF0u << 500;
        QTest::newRow("counter wraps inside a block pair") << 0xFFFFFFFFu << 200;
    }

    void matchesOpenSsl()
    {
        QFETCH(quint32, counter);
        QFETCH(int, length);
        // The seed comes from the row itself, so each row has its own data and gets the same data
        // on every run.
        QRandomGenerator rng(quint32(length) * 31 + counter);
        const QByteArray key = randomBytes(rng, 16), iv = randomBytes(rng, 12), data = randomBytes(rng, length);
        for (const int width : AesCtr::widths())
            checkAgainstReference(key, iv, counter, data, width);
    }

    void randomCasesMatchOpenSsl()
    {
        QRandomGenerator rng(11);
        for (int round = 0; round < 400; ++round) {
            // A quarter of the rounds start within the last 16 counter values, since a purely
            // random start would hardly ever come near the wrap.
            const quint32 counter = rng.bounded(4) == 0 ? 0xFFFFFFF0u + rng.bounded(16) : rng.generate();
            // Mostly ASCII bytes, so both answers of xorWiden occur.
            QByteArray data = randomBytes(rng, rng.bounded(700));
            // Half of the rounds are reduced to pure ASCII. Longer random data would otherwise
            // nearly always hold a byte of 0x80 or more.
            if (rng.bounded(2) == 0) {
                for (char &c : data)
                    c = char(c & 0x7F);
            }
            const QByteArray key = randomBytes(rng, 16), iv = randomBytes(rng, 12);
            for (const int width : AesCtr::widths())
                checkAgainstReference(key, iv, counter, data, width);
            // Stops at the first failing round and names it, which together with the fixed seed is
            // enough to find the case again.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    void base64ReadingRefusesWhatTheStrictReaderRefuses()
    {
        // A character outside the alphabet anywhere, including wide ones
        // whose low byte is a letter, and "=" before the end.
        AesCtr aes;
        // Whether the Base64 forms can be used depends on the width, so the widest is selected
        // before asking.
        aes.setWidth(AesCtr::widest());
        if (!aes.fusesBase64())
            QSKIP("this processor has no 512-bit form");
        QRandomGenerator rng(9);
        aes.setKey(u(randomBytes(rng, 16)));
        const QByteArray iv = randomBytes(rng, 12);
        const QString valid = QString::fromLatin1(randomBytes(rng, 400).toBase64()); // 536 characters, no padding
        std::vector<char16_t> out(400);
        for (const char16_t bad : {u'=', u'-', u' ', char16_t(0), char16_t(0x80), char16_t(0x141), char16_t(0xD83D)}) {
            for (int at = 0; at < valid.size(); at += 7) {
                QString text = valid;
                text[at] = QChar(bad);
                QVERIFY2(aes.base64XorWiden(u(iv), 2, reinterpret_cast<const char16_t *>(text.constData()), text.size(),
                                            0, out.data())
                             == AesCtr::Read::BadBase64,
                         qPrintable(QStringLiteral("U+%1 at %2").arg(int(bad), 0, 16).arg(at)));
            }
        }
    }

    void narrowingRefusesTextThatIsNotAscii()
    {
        // One wide character at every position of a text that spans each
        // step, in each form.
        QRandomGenerator rng(5);
        const QByteArray iv = randomBytes(rng, 12);
        std::vector<unsigned char> out(300);
        for (const int width : AesCtr::widths()) {
            // 0x80 is the first value outside ASCII. 0x100, 0x4E2D and 0xD83D have low bytes below
            // 0x80, so a check made after narrowing to bytes would miss them.
            for (const char16_t wide : {char16_t(0x80), char16_t(0xFF), char16_t(0x100), char16_t(0x4E2D), char16_t(0xD83D)}) {
                AesCtr aes;
                aes.setWidth(width);
                aes.setKey(u(randomBytes(rng, 16)));
                // 215 characters are 13 blocks and a rest of 7, so the wide character also visits
                // the partial block at the end.
                for (int at = 0; at < 215; ++at) {
                    QString text(215, u'a');
                    text[at] = QChar(wide);
                    QVERIFY2(!aes.narrowXor(u(iv), 2, reinterpret_cast<const char16_t *>(text.constData()), text.size(),
                                            out.data()),
                             qPrintable(QStringLiteral("U+%1 at %2").arg(int(wide), 0, 16).arg(at)));
                    if (aes.fusesBase64()) {
                        // 215 bytes become 288 Base64 characters, which leaves room to spare in
                        // 400.
                        std::vector<char16_t> b64(400);
                        QVERIFY2(!aes.narrowXorBase64(u(iv), 2, reinterpret_cast<const char16_t *>(text.constData()),
                                                      text.size(), b64.data()),
                                 qPrintable(QStringLiteral("U+%1 at %2").arg(int(wide), 0, 16).arg(at)));
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestE2eeAesCtr)
#include "tst_e2eeaesctr.moc"
