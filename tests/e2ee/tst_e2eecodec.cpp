/*
 * Checks fast text routines against slower references: the vector and scalar Base64 paths must
 * agree with each other and with Qt, and the UTF-8 and decryption routines must give the text Qt
 * gives. The helpers at the top wrap the pointer-based routines in functions on Qt strings and
 * turn a wrong length, an overrun or a refusal into a marked return value, so tests can compare
 * results directly. Random inputs come from generators with fixed seeds, so a failing round comes
 * back on the next run.
 */
#include "core/services/E2eeCodec.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace codec = nolu::e2ee;

namespace {
// The bytes depend on every earlier draw from the caller's generator, so adding a draw to a test
// changes all its later inputs.
QByteArray randomBytes(QRandomGenerator &rng, qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

// Runs one encoder into a string sized by base64Length and keeps the text only if the returned
// pointer falls exactly on its end. A mismatch gives a text that equals no encoding, because '<'
// is outside the Base64 alphabet.
QString encode(const QByteArray &bytes, bool vector)
{
    QString out(codec::base64Length(bytes.size()), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    auto *o = reinterpret_cast<char16_t *>(out.data());
    const char16_t *end = vector ? codec::encodeBase64(in, bytes.size(), o) : codec::encodeBase64Scalar(in, bytes.size(), o);
    return end == o + out.size() ? out : QStringLiteral("<wrong length>");
}

// The decoded bytes, or "-" when the reader refuses the text.
QByteArray decode(QStringView in, codec::Base64Decoder reader)
{
    // A guard byte after the room the reader may use shows an overrun.
    std::vector<unsigned char> out(size_t(in.size() / 4 * 3 + 1), 0xA5);
    // The reader gets no output size and must stay within the bound derived from the text. For 36
    // characters that is 36 / 4 * 3 = 27 bytes, with the guard at index 27; for 35 the division
    // rounds down, leaving 24.
    const qsizetype n = reader(in, out.data());
    if (out.back() != 0xA5)
        return "overrun";
    // Only a negative count is a refusal. Zero is a valid result, as for empty text, and gives an
    // empty array.
    return n < 0 ? QByteArray("-") : QByteArray(reinterpret_cast<const char *>(out.data()), n);
}

QByteArray decode(QStringView in, bool vector)
{
    return decode(in, vector ? &codec::decodeBase64Strict : &codec::decodeBase64StrictScalar);
}

// Characters a damaged field may hold: every Latin-1 one, "=", and wide ones
// that narrow to an alphabet character when only their low byte is read.
codec::Base64Decoder reader(const char *name)
{
    for (const auto &[n, r] : codec::base64DecoderForms()) {
        if (qstrcmp(n, name) == 0)
            return r;
    }
    // A name with no decoder of its own falls back to the scalar reader, so an encoder form can
    // still be checked by a round trip.
    return &codec::decodeBase64StrictScalar;
}

char16_t randomCharacter(QRandomGenerator &rng)
{
    // Both '+' and '/' are here as well, so some replacements leave the text valid. 0x8000 + u'a'
    // is 0x8061, whose low byte is 'a' and whose top bit is set.
    static const char16_t wide[] = {u'=', 0x0141, 0x0100 + u'A', 0x8000 + u'a', 0xD83D, 0xDC4B, 0xFFFF, 0x2B, 0x2F};
    // One draw in four takes an entry from the table; the others give any value from 0 to 255.
    return rng.bounded(4) == 0 ? wide[rng.bounded(int(std::size(wide)))] : char16_t(rng.bounded(256));
}
} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table, and the slot of
// the same name then runs once for each row.
class TestE2eeCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void base64EncodingMatchesQtAtEveryLength()
    {
        // Every length up to several vector steps, so each tail size is met.
        QRandomGenerator rng(7);
        // The lengths pass through every remainder of 3, so no padding, one '=' and two '=' all
        // occur. 300 bytes encode to 400 characters.
        for (int n = 0; n <= 300; ++n) {
            const QByteArray bytes = randomBytes(rng, n);
            const QString expected = QString::fromLatin1(bytes.toBase64());
            QCOMPARE(encode(bytes, true), expected);
            QCOMPARE(encode(bytes, false), expected);
            QCOMPARE(decode(expected, true), bytes);
            QCOMPARE(decode(expected, false), bytes);
        }
    }

    void everyVectorEncoderMatchesQt()
    {
        // Each form this processor runs, not only the one in use; a guard
        // character after the room shows a write past the end.
        QRandomGenerator rng(8);
        const auto forms = codec::base64EncoderForms();
        if (forms.isEmpty())
            QSKIP("no vector form on this processor");
        for (int n = 0; n <= 300; ++n) {
            const QByteArray bytes = randomBytes(rng, n);
            const QString expected = QString::fromLatin1(bytes.toBase64());
            for (const auto &[name, encoder] : forms) {
                // The 40 extra '#' characters are the guard area. '#' is not in the Base64
                // alphabet, so any encoded character written there shows up in the loop below.
                std::vector<char16_t> out(size_t(expected.size()) + 40, u'#');
                const char16_t *end = encoder(reinterpret_cast<const unsigned char *>(bytes.constData()), n, out.data());
                QCOMPARE(end - out.data(), expected.size());
                QVERIFY2(QStringView(out.data(), expected.size()) == expected, name);
                QVERIFY2(decode(expected, reader(name)) == bytes, name);
                for (size_t i = size_t(expected.size()); i < out.size(); ++i)
                    QCOMPARE(out[i], u'#');
            }
        }
    }

    void strictDecodingRefusesOtherForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // Nine groups of four that decode to 27 bytes. The rows below damage single positions,
        // early and late, so that both the wide steps and the tail of a reader have to notice.
        const QString body = QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVph"); // 36 characters
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("two padding") << QStringLiteral("QQ==") << QByteArray("A");
        QTest::newRow("one padding") << QStringLiteral("QUI=") << QByteArray("AB");
        // 'R' is 17, binary 010001, where 'Q' is 010000. The first byte takes only its upper two
        // bits, so the result is still "A" and the four leftover bits are ignored rather than
        // refused.
        QTest::newRow("unused bits set") << QStringLiteral("QR==") << QByteArray("A");
        QTest::newRow("long, valid") << body << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZa");
        QTest::newRow("no padding, short") << QStringLiteral("QQ") << QByteArray("-");
        QTest::newRow("length not a multiple of 4") << body.left(35) << QByteArray("-");
        QTest::newRow("three padding") << QStringLiteral("Q===") << QByteArray("-");
        QTest::newRow("only padding") << QStringLiteral("====") << QByteArray("-");
        QTest::newRow("padding then data") << QStringLiteral("QQ=A") << QByteArray("-");
        QTest::newRow("padding inside the last group") << QStringLiteral("Q=Q=") << QByteArray("-");
        // Each group would be valid alone; the text is refused because padding may stand only in
        // the last group.
        QTest::newRow("padding in an earlier group") << QStringLiteral("QQ==QUJD") << QByteArray("-");
        QTest::newRow("URL-safe minus") << QString(body).replace(3, 1, u'-') << QByteArray("-");
        QTest::newRow("URL-safe underscore") << QString(body).replace(20, 1, u'_') << QByteArray("-");
        QTest::newRow("space in vector part") << QString(body).replace(5, 1, u' ') << QByteArray("-");
        QTest::newRow("newline in the tail") << QString(body).replace(33, 1, u'\n') << QByteArray("-");
        QTest::newRow("NUL") << QString(body).replace(1, 1, QChar(0)) << QByteArray("-");
        QTest::newRow("Latin-1 letter") << QString(body).replace(10, 1, QChar(0xC4)) << QByteArray("-");
        QTest::newRow("wide char whose low byte is a letter") << QString(body).replace(2, 1, QChar(0x0141))
                                                                << QByteArray("-");
        QTest::newRow("wide char whose low byte is a letter, tail")
            << QString(body).replace(34, 1, QChar(0x0141)) << QByteArray("-");
        // 0x8041 also has 'A' as its low byte, but its top bit makes it negative as a signed
        // 16-bit value, unlike 0x0141.
        QTest::newRow("high wide char") << QString(body).replace(17, 1, QChar(0x8041)) << QByteArray("-");
        // The emoji takes two UTF-16 units and replaces two characters, so the length stays 36 and
        // the refusal must come from the characters themselves.
        QTest::newRow("surrogate pair") << QString(body).replace(8, 2, QStringLiteral("👋")) << QByteArray("-");
    }
    void strictDecodingRefusesOtherForms()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(decode(text, true), expected);
        QCOMPARE(decode(text, false), expected);
    }

    void damagedBase64DecodesAlikeOnBothPaths()
    {
        // Valid encodings with one to three characters replaced: the vector
        // and the scalar reader agree, and what they accept Qt reads the same.
        QRandomGenerator rng(11);
        int accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            // There is at least one byte, so the text has at least four characters and the random
            // index below always has a valid range.
            QString text = QString::fromLatin1(randomBytes(rng, rng.bounded(1, 120)).toBase64());
            const int changes = rng.bounded(1, 4);
            for (int c = 0; c < changes; ++c)
                text[rng.bounded(int(text.size()))] = QChar(randomCharacter(rng));
            // Dropping one or two characters from a multiple of four makes the length itself
            // invalid, so these rounds must end in a refusal.
            if (rng.bounded(8) == 0)
                text.chop(rng.bounded(1, 3));
            const QByteArray vector = decode(text, true);
            QCOMPARE(vector, decode(text, false));
            // Every vector form, not only the one in use.
            for (const auto &[name, reader] : codec::base64DecoderForms())
                QVERIFY2(decode(text, reader) == vector, name);
            if (vector != "-") {
                ++accepted;
                // The conversion to Latin-1 loses nothing here: a reader that accepted the text
                // has already ruled out wide characters.
                const auto qt = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                QVERIFY2(qt && qt.decoded == vector, qPrintable(text));
            }
        }
        // Replacements by alphabet characters keep the text valid.
        QVERIFY(accepted > 100);
    }

    void asciiNarrowingRefusesEveryOtherCharacter_data()
    {
        QTest::addColumn<char16_t>("character");
        QTest::newRow("0x80") << char16_t(0x80);
        QTest::newRow("0xFF") << char16_t(0xFF);
        QTest::newRow("0x100") << char16_t(0x100);
        QTest::newRow("0x0141 (low byte 'A')") << char16_t(0x0141);
        QTest::newRow("high surrogate") << char16_t(0xD83D);
        QTest::newRow("low surrogate") << char16_t(0xDC4B);
        QTest::newRow("0xFFFF") << char16_t(0xFFFF);
    }
    void asciiNarrowingRefusesEveryOtherCharacter()
    {
        QFETCH(char16_t, character);
        // 62 characters, so a step of 32 and one of 16 leave a tail of 14. It ends with 0x7F, the
        // highest ASCII value, and a control character, both of which must be accepted.
        const QString ascii = QStringLiteral("The quick brown fox jumps over the lazy dog, 0123456789 +-*/\x7f\x01");
        std::vector<unsigned char> out(size_t(ascii.size()));
        QVERIFY(codec::narrowAscii(ascii, out.data()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), ascii.size()), ascii.toUtf8());
        // At the start, at the edges of the 16- and 32-character steps, in the tail.
        for (const int at : {0, 7, 15, 16, 31, 32, 40, 47, 48, int(ascii.size()) - 1}) {
            QString text = ascii;
            text[at] = QChar(character);
            // Only the refusal is checked. What the output buffer holds after one is left open.
            QVERIFY2(!codec::narrowAscii(text, out.data()), qPrintable(QString::number(at)));
        }
    }

    void utf8ReadingMatchesQt()
    {
        // ASCII runs with a non-ASCII, possibly malformed, byte somewhere.
        QRandomGenerator rng(5);
        for (int round = 0; round < 5000; ++round) {
            QByteArray bytes(rng.bounded(0, 80), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(rng.bounded(32, 127));
            // Empty input is left alone, since it offers no index to insert at; it still tests a
            // length of 0.
            if (!bytes.isEmpty() && rng.bounded(3) != 0) {
                // In order: a valid two-byte and a valid four-byte character, a byte that never
                // occurs in UTF-8, a lone continuation byte, an encoded surrogate half and a
                // three-byte character cut short.
                static const QByteArray kInserts[] = {"\xc3\xa4", "\xf0\x9f\x91\x8b", "\xff", "\x80", "\xed\xa0\xbd",
                                                      "\xe2\x82"};
                const QByteArray &insert = kInserts[rng.bounded(int(std::size(kInserts)))];
                // The index is below the old size, so at least one ASCII byte always follows the
                // inserted bytes.
                bytes.insert(rng.bounded(int(bytes.size())), insert);
            }
            const QString got = codec::fromUtf8(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
            QCOMPARE(got, QString::fromUtf8(bytes));
        }
    }

    void decryptedTextMatchesQtAndClearsTheKeystream()
    {
        // ct ^ keystream is ASCII, or ASCII with UTF-8 (valid or not) inside.
        QRandomGenerator rng(9);
        for (int round = 0; round < 3000; ++round) {
            QByteArray plain(rng.bounded(0, 80), Qt::Uninitialized);
            for (char &c : plain)
                c = char(rng.bounded(32, 127));
            if (!plain.isEmpty() && rng.bounded(2) == 0)
                plain.insert(rng.bounded(int(plain.size())), rng.bounded(2) ? QByteArray("\xd0\xb6") : QByteArray("\xff"));
            const qsizetype n = plain.size();
            // Rounds up to whole 16-byte blocks: 17 bytes need 32 of keystream, 16 need 16, and 0
            // need none.
            const qsizetype keystreamSize = (n + 15) / 16 * 16;
            QByteArray keystream(keystreamSize, Qt::Uninitialized);
            for (char &k : keystream)
                k = char(rng.bounded(1, 256)); // never 0, so ct always differs from plain
            QByteArray ct = plain;
            for (qsizetype i = 0; i < n; ++i)
                ct[i] = char(ct[i] ^ keystream[i]);
            const QString text = codec::decryptToText(reinterpret_cast<unsigned char *>(ct.data()),
                                                      reinterpret_cast<unsigned char *>(keystream.data()), n,
                                                      keystreamSize);
            QCOMPARE(text, QString::fromUtf8(plain));
            // The whole buffer must be zero, including the part of the last block beyond n that no
            // text byte used.
            QCOMPARE(keystream, QByteArray(keystreamSize, '\0'));
            // Only ciphertext (or nothing) is left in the caller's buffer.
            QVERIFY(ct.isEmpty() || ct != plain);
        }
    }
};

QTEST_GUILESS_MAIN(TestE2eeCodec)
#include "tst_e2eecodec.moc"
