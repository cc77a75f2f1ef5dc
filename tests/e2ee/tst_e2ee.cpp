/*
 * Checks E2eeService against fixed answers, against OpenSSL and against its own inverse, working
 * on JSON payloads that carry a Base64 IV and cipher text. A test typically builds a service from
 * the fixture salt, at times with a substitute random source that makes the IV predictable, then
 * encrypts, examines the payload text and decrypts it. The tests keep three outcomes of a failure
 * apart: the input handed back, a readable note, and an empty optional. Log lines are collected by
 * LogCapture in the global g_log, so a LogCapture has to exist before the calls whose lines a test
 * counts.
 */
#include "core/config/AppConfig.h"
#include "core/services/E2eeService.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <cstring>

using nolu::E2eeService;

namespace {
// Fixture computed once with the openssl command line:
//   printf '%s' "$SALT|conv:$CONV||" | openssl dgst -sha256 -mac HMAC -macopt key:$SALT
//   printf '%s' "$TEXT" | openssl enc -aes-128-ctr -K <key> -iv a1b2c3d4e5f60718293a4b5c00000002 | base64
// and for the 16-byte IV the GCM counter (GHASH of the IV) was computed by a
// short script, checked against a second AES-GCM implementation.
const QString kSalt = QStringLiteral("NoluTestSalt_0123456789_abcdefgh");
const QString kConv = QStringLiteral("5f0c2a8e-3d41-4b7a-9c1e-7a2b6d8f9e01");
// Sixteen bytes, the key size of AES-128, in lower case because QByteArray::toHex writes lower
// case and the tests compare the hex text itself.
const QByteArray kKeyHex = "7612f3a94dc58e0dadac9be21fe57afb";
const QByteArray kIv12 = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c");
const QString kText = QStringLiteral("Grüße aus Zürich — привет 👋🏽 ok!"); // 49 UTF-8 bytes
// Compact JSON in exactly the member order the service writes, because knownAnswer compares the
// whole text. The 49 bytes of kText fill 16 Base64 groups and leave one byte, so the field has 68
// characters and ends in "==". Several tests cut or replace parts of this string by pattern, so a
// new value here means checking those patterns too.
const QString kPayload = QStringLiteral(
    R"({"__nolu_e2ee__":1,"iv":"obLD1OX2BxgpOktc","ct":"uo5XjDKOuqeUHKmeT20vixmNEKpArwNByzfUi5WZLfXpwtXnoQZQQnV4US3ZmuUePA=="})");
const QString kPayloadIv16 = QStringLiteral(
    R"({"__nolu_e2ee__":1,"iv":"EBESExQVFhcYGRobHB0eHw==","ct":"lHoSninLBpJXsbtzeYgBjeCr1jZ6EvDqzQddG3wH7mIXCHLty4tEznKE9q3JeMPuSA=="})");

// Repeats `iv` until `length` bytes are filled, and reports success only if a whole number of
// copies fitted. With the 12-byte kIv12 a request for 12 bytes succeeds, while one for 16 would
// return false and so act as a failed random source. `iv` must not be empty, since its size is the
// divisor.
E2eeService::RandomSource fixedIv(const QByteArray &iv)
{
    // Every IV drawn is `iv`.
    return [iv](unsigned char *out, int length) {
        for (int i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(iv[i % iv.size()]);
        return length % iv.size() == 0;
    };
}

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList g_log;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

// AES-128-CTR of `data` from IV || 00000002, straight from OpenSSL (equal
// to the client's keystream for any text shorter than 64 GiB).
QByteArray opensslCtr(const QByteArray &key, const QByteArray &iv12, const QByteArray &data)
{
    // Twelve IV bytes and a 32-bit big-endian 2 make the 16-byte counter block. GCM keeps the
    // value 1 for its authentication tag, so the text itself starts at 2.
    const QByteArray counter = iv12 + QByteArray::fromHex("00000002");
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int written = 0;
    EVP_EncryptInit_ex2(ctx, EVP_aes_128_ctr(), reinterpret_cast<const unsigned char *>(key.constData()),
                        reinterpret_cast<const unsigned char *>(counter.constData()), nullptr);
    // CTR is a stream mode: it writes as many bytes as it reads, so no final call is needed and
    // `written` ends up as the size of `data`.
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &written,
                      reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(written);
    return out;
}

// The same payload with a space after every comma and colon: valid JSON too.
QString spaced(QString payload)
{
    // Both patterns include a quote next to the comma or colon, and Base64 has none of these
    // characters, so only the separators between members change and the field values stay as they
    // are.
    return payload.replace(QLatin1String("\",\""), QLatin1String("\", \"")).replace(QLatin1String("\":"), QLatin1String("\": "));
}

// Redirects Qt messages to g_log for the lifetime of the object and puts the previous handler back
// even when a failing QCOMPARE returns early. The list is cleared on construction, not on
// destruction, so counts start at zero for each capture, and a second capture opened inside the
// first would wipe what the first had gathered.
struct LogCapture {
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler(capture)) { g_log.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
};
} // namespace

// Qt Test runs each private slot as a test, and a slot named with `_data` supplies the rows for
// the slot of the same name. The one TestE2ee object lives through all of them, so m_service keeps
// its state between rounds, while the other tests build their own service to start afresh.
class TestE2ee : public QObject {
    Q_OBJECT
    E2eeService m_service{kSalt};

private Q_SLOTS:
    // The key is compared before the payload, so a mistake in the derivation shows up as such and
    // not as a wrong cipher text.
    void knownAnswer()
    {
        E2eeService service(kSalt, fixedIv(kIv12));
        QCOMPARE(service.deriveConversationKey(kConv).toHex(), kKeyHex);
        const auto payload = service.encryptMessage(kText, kConv);
        QVERIFY(payload);
        QCOMPARE(*payload, kPayload);
        QCOMPARE(service.decryptMessage(kPayload, kConv), kText);
    }

    void longTextKeystreamMatchesOpenssl()
    {
        // 5000 bytes:
        //   ... | openssl enc -aes-128-ctr -K <key> -iv a1b2...4b5c00000002 | sha256sum
        E2eeService service(kSalt, fixedIv(kIv12));
        const QString text = QString::fromLatin1("0123456789").repeated(500);
        const auto payload = service.encryptMessage(text, kConv);
        QVERIFY(payload);
        // Splitting the payload at its quotes puts the member names at 1, 3 and 7, the IV at 5 and
        // the cipher text at 9. The same indexes are used further down, and they hold only while
        // the marker value is an unquoted number.
        const QString ct = payload->section(QLatin1Char('"'), 9, 9);
        QCOMPARE(QCryptographicHash::hash(QByteArray::fromBase64(ct.toLatin1()), QCryptographicHash::Sha256).toHex(),
                 QByteArray("d191de2f573e29c64e8cb0d6d05323235a0241e95261057596299955e1dc5a1a"));
        QCOMPARE(service.decryptMessage(*payload, kConv), text);
    }

    void processInstanceTakesTheSaltFromSettings()
    {
        nolu::AppConfig config;
        config.e2eeSalt = kSalt;
        // The settings are put in place before instance() is called for the first time in this
        // program, so the shared service finds this salt whenever it reads it.
        nolu::AppConfig::setCurrent(config);
        QCOMPARE(E2eeService::instance().deriveConversationKey(kConv).toHex(), kKeyHex);
        QCOMPARE(E2eeService::instance().decryptMessage(kPayload, kConv), kText);
        QCOMPARE(&E2eeService::instance(), &E2eeService::instance());
    }

    void keysAreCachedPerConversation()
    {
        E2eeService service(kSalt);
        const QByteArray a = service.deriveConversationKey(QStringLiteral("a"));
        QCOMPARE(a.size(), 16);
        QCOMPARE(service.deriveConversationKey(QStringLiteral("a")), a);
        QVERIFY(service.deriveConversationKey(QStringLiteral("b")) != a);
        // Another salt is another deployment: other keys.
        QVERIFY(E2eeService(QStringLiteral("other")).deriveConversationKey(QStringLiteral("a")) != a);
    }

    // With an IV of any length but 12 bytes, GCM hashes the IV to get its starting counter instead
    // of appending a number to it. The same plain text must come out of both fixtures.
    void iv16DecryptsAsGcm()
    {
        E2eeService service(kSalt);
        QCOMPARE(service.decryptMessage(kPayloadIv16, kConv), kText);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("hello world");
        QTest::newRow("five bytes") << QStringLiteral("abcde");
        QTest::newRow("one byte") << QStringLiteral("x");
        QTest::newRow("non-ascii and emoji") << QStringLiteral("日本語のテキスト 🎉🇩🇪 café");
        // Each letter takes two UTF-8 bytes, so this is 2000 bytes, exactly 125 AES blocks with no
        // partial block at the end.
        QTest::newRow("many blocks") << QString(1000, QChar(u'ж'));
        QTest::newRow("longer than the working buffer") << QStringLiteral("0123456789abcdefghij").repeated(1000);
        // Has the field names of a payload but not the marker key, so it has to be encrypted like
        // any other text and not passed through.
        QTest::newRow("json-like but no marker") << QStringLiteral(R"({"iv":"x","ct":"y"})");
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        E2eeService service(kSalt);
        const auto payload = service.encryptMessage(text, kConv);
        QVERIFY(payload);
        // Twelve IV bytes always give 16 Base64 characters without padding, hence the fixed count
        // in the first group. The pattern is anchored at both ends, so extra white space or
        // another member would fail it.
        static const QRegularExpression shape(
            QStringLiteral(R"re(^\{"__nolu_e2ee__":1,"iv":"([A-Za-z0-9+/]{16})","ct":"([A-Za-z0-9+/]+={0,2})"\}$)re"));
        const auto m = shape.match(*payload);
        QVERIFY2(m.hasMatch(), qPrintable(*payload));
        // The cipher text is as long as the UTF-8 text: nothing is padded and no authentication
        // tag is appended.
        QCOMPARE(QByteArray::fromBase64(m.captured(2).toLatin1()).size(), text.toUtf8().size());
        QVERIFY(E2eeService::isEncrypted(*payload));
        QCOMPARE(service.decryptMessage(*payload, kConv), text);
        // Five bytes are one full group of three and a rest of two, which gives 8 characters with
        // one "=" at the end.
        if (text == QLatin1String("abcde"))
            QCOMPARE(m.captured(2).size(), 8);
    }

    // Key and text are equal in both calls, so only the IV can make the payloads differ. A
    // repeated IV would repeat the keystream, and the XOR of two cipher texts would then equal the
    // XOR of their plain texts.
    void twoEncryptionsDiffer()
    {
        E2eeService service(kSalt);
        const auto a = service.encryptMessage(kText, kConv);
        const auto b = service.encryptMessage(kText, kConv);
        QVERIFY(a && b);
        QVERIFY(*a != *b);
        QCOMPARE(service.decryptMessage(*a, kConv), kText);
        QCOMPARE(service.decryptMessage(*b, kConv), kText);
    }

    void eachMessageTakesTwelveFreshBytes()
    {
        // Each payload carries the twelve bytes drawn for it, one draw per message.
        auto draws = std::make_shared<QList<QByteArray>>();
        // The list is held by a shared pointer because the service keeps the function object: what
        // the lambda appends there is what the test reads here. The seed is the number of earlier
        // draws plus one, so the draws use seeds 1, 2 and 3 and differ from each other yet repeat
        // on every run.
        E2eeService service(kSalt, [draws](unsigned char *out, int length) {
            QRandomGenerator rng(quint32(draws->size()) + 1);
            for (int i = 0; i < length; ++i)
                out[i] = static_cast<unsigned char>(rng.bounded(256));
            draws->append(QByteArray(reinterpret_cast<const char *>(out), length));
            return true;
        });
        const QRegularExpression ivField(QStringLiteral("\"iv\":\"([^\"]*)\""));
        for (int k = 0; k < 3; ++k) {
            const auto payload = service.encryptMessage(kText, kConv);
            QVERIFY(payload);
            // Counted after each message, so a service that drew twice, or drew ahead for later
            // messages, would fail on the first round.
            QCOMPARE(draws->size(), k + 1);
            QCOMPARE(draws->last().size(), E2eeService::kIvLength);
            QCOMPARE(QByteArray::fromBase64(ivField.match(*payload).captured(1).toLatin1()), draws->last());
            QCOMPARE(service.decryptMessage(*payload, kConv), kText);
        }
    }

    void encryptPassesThrough_data()
    {
        QTest::addColumn<QString>("text");
        // An empty text is a success with an empty result. The empty optional is kept for a failed
        // encryption, as encryptFailureIsReportedAndLogsNoSecret checks.
        QTest::newRow("empty") << QString();
        QTest::newRow("already a payload") << kPayload;
        // Counts as a payload although a person typed it.
        QTest::newRow("typed marker") << QStringLiteral("{ look: __nolu_e2ee__ }");
    }
    void encryptPassesThrough()
    {
        QFETCH(QString, text);
        E2eeService service(kSalt);
        const auto out = service.encryptMessage(text, kConv);
        QVERIFY(out);
        QCOMPARE(*out, text);
    }

    void decryptReturnsInputUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("logsFailure");
        // The second column tells two cases apart that return the same thing. False means the text
        // was not taken for a payload at all; true means it was taken for one, could not be read,
        // and left a line in the log.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain") << QStringLiteral("just text") << false;
        QTest::newRow("marker not at start") << QStringLiteral(R"( {"__nolu_e2ee__":1})") << false;
        QTest::newRow("typed marker, not JSON") << QStringLiteral("{ look: __nolu_e2ee__ }") << true;
        QTest::newRow("bad base64 ct") << QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"obLD1OX2BxgpOktc","ct":"@@@"})") << true;
        QTest::newRow("bad base64 iv") << QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"ob!D1OX2","ct":"AAAA"})") << true;
        QTest::newRow("iv not a text") << QStringLiteral(R"({"__nolu_e2ee__":1,"iv":12,"ct":"AAAA"})") << true;
        QTest::newRow("empty iv") << QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"","ct":"AAAA"})") << true;
        QTest::newRow("ct missing") << QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"obLD1OX2BxgpOktc"})") << true;
        // Forty characters end inside the IV, after 15 of its 16 characters, so neither the string
        // nor the object is closed.
        QTest::newRow("truncated") << kPayload.left(40) << true;
        // Base64 fields in forms the standard alphabet with "=" padding does not have.
        const QString ct = kPayload.section(QLatin1Char('"'), 9, 9);
        // Swaps the whole cipher text field and leaves marker and IV valid, so the outcome depends
        // on `field` alone.
        const auto withCt = [&ct](const QString &field) { return QString(kPayload).replace(ct, field); };
        // The replacements that swap one unit for one unit keep the field at 68 characters, so the
        // reader cannot refuse it for its length and has to look at the character itself.
        QTest::newRow("URL-safe minus in ct") << withCt(QString(ct).replace(3, 1, u'-')) << true;
        QTest::newRow("URL-safe underscore in ct") << withCt(QString(ct).replace(20, 1, u'_')) << true;
        QTest::newRow("padding then data") << withCt(QStringLiteral("QQ=A")) << true;
        QTest::newRow("padding inside the last group") << withCt(QStringLiteral("Q=Q=")) << true;
        QTest::newRow("padding in an earlier group") << withCt(QStringLiteral("QQ==QUJD")) << true;
        QTest::newRow("three padding") << withCt(QStringLiteral("Q===")) << true;
        QTest::newRow("space inside ct") << withCt(QString(ct).replace(5, 1, u' ')) << true;
        // The emoji is two UTF-16 units and replaces two characters, which keeps the length
        // unchanged here too.
        QTest::newRow("surrogate pair in ct") << withCt(QString(ct).replace(8, 2, QStringLiteral("\U0001F44B"))) << true;
        QTest::newRow("Latin-1 letter in ct") << withCt(QString(ct).replace(10, 1, QChar(0xC4))) << true;
        // U+0141 has the low byte 0x41, which is "A". A reader that narrowed to eight bits before
        // checking would take it for a valid letter.
        QTest::newRow("wide char whose low byte is a letter") << withCt(QString(ct).replace(2, 1, QChar(0x0141))) << true;
        QTest::newRow("URL-safe iv") << QString(kPayload).replace(QLatin1String("obLD1OX2"), QLatin1String("ob_D1OX2"))
                                     << true;
    }
    void decryptReturnsInputUnchanged()
    {
        QFETCH(QString, text);
        QFETCH(bool, logsFailure);
        E2eeService service(kSalt);
        LogCapture log;
        QCOMPARE(service.decryptMessage(text, kConv), text);
        // The list is tested for being empty first, because first() must not be called on an empty
        // list.
        const bool logged = !g_log.isEmpty()
                            && g_log.first().startsWith(QLatin1String("[E2eeService] decryptMessage failed, returning raw: "));
        QCOMPARE(logged, logsFailure);
    }

    // Readers show a note, never the raw payload, and a poll that brings the
    // same broken payload every few seconds logs it once.
    void brokenPayloadReadsAsANoteLoggedOnce()
    {
        // A new service is needed for the counts below. The row "empty iv" of
        // decryptReturnsInputUnchanged logs this very text through another service, so what has
        // already been logged has to be remembered per service and not for the whole process.
        E2eeService service(kSalt);
        const QString broken = QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"","ct":"AAAA"})");
        const QString other = QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"obLD1OX2BxgpOktc","ct":"@@@"})");
        LogCapture log;
        QCOMPARE(service.readableText(broken, kConv), QStringLiteral("This message could not be decrypted"));
        QCOMPARE(service.tryDecrypt(broken, kConv), std::nullopt);
        QCOMPARE(service.decryptMessage(broken, kConv), broken);
        // Three calls by three different methods have met the same broken payload by now and share
        // one line. The next call brings a different payload, which gets a line of its own.
        QCOMPARE(g_log.size(), 1);
        QCOMPARE(service.readableText(other, kConv), QStringLiteral("This message could not be decrypted"));
        QCOMPARE(g_log.size(), 2);
        QCOMPARE(service.readableText(kPayload, kConv), kText);
        QCOMPARE(service.readableText(QStringLiteral("plain"), kConv), QStringLiteral("plain"));
    }

    // The start of a long payload is read from the start of its cipher text
    // alone: the same characters a whole read gives, never a broken last
    // one; what it cannot read that way (short, spaced out, blank so far,
    // broken) reads as the whole read does.
    void startOfALongPayload_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("spacedOut");
        QTest::addColumn<bool>("wholeRead"); // the answer is the whole text
        // Each repeat is 19 UTF-16 units but 31 UTF-8 bytes, with characters of one, two and four
        // bytes. The whole is 380,000 units, and a cut at some byte count can easily fall inside a
        // character.
        const QString mixed = QStringLiteral("Grüße 👋🏽 привет, ").repeated(20000);
        QTest::newRow("long, mixed widths") << mixed << false << false;
        QTest::newRow("long, spaced-out payload") << mixed << true << false;
        QTest::newRow("short") << kText << false << true;
        // A start made of spaces alone would show a reader nothing, so the whole text is expected,
        // up to the "hi" behind 200,000 spaces.
        QTest::newRow("blank start") << QString(200000, QLatin1Char(' ')) + QStringLiteral("hi") << false << true;
    }
    void startOfALongPayload()
    {
        QFETCH(QString, plain);
        QFETCH(bool, spacedOut);
        QFETCH(bool, wholeRead);
        E2eeService service(kSalt);
        QString payload = *service.encryptMessage(plain, kConv);
        if (spacedOut)
            payload = spaced(payload);
        const QString start = service.readableStart(payload, kConv, 300);
        if (wholeRead) {
            QCOMPARE(start, plain);
            return;
        }
        // At least the 300 characters asked for, and far fewer than the 380,000 of the whole text,
        // which shows that only a part was returned. The comparison with the start of `plain` also
        // rules out a replacement character where the last character was cut.
        QVERIFY2(start.size() >= 300 && start.size() < 2000, QByteArray::number(start.size()));
        QVERIFY(plain.startsWith(start));
        QVERIFY(!start.back().isHighSurrogate());
    }

    void startOfABrokenLongPayloadReadsAsANote()
    {
        E2eeService service(kSalt);
        // The damage sits in the first characters of the cipher text, where a read of the start
        // alone meets it.
        const QString broken = QStringLiteral("{\"__nolu_e2ee__\":1,\"iv\":\"obLD1OX2BxgpOktc\",\"ct\":\"@@@")
                               + QString(100000, QLatin1Char('A')) + QStringLiteral("\"}");
        LogCapture log;
        QCOMPARE(service.readableStart(broken, kConv, 300), QStringLiteral("This message could not be decrypted"));
        QCOMPARE(service.readableStart(QStringLiteral("plain"), kConv, 300), QStringLiteral("plain"));
    }

    void otherFormsOfThePayloadReadAsBefore_data()
    {
        // Payloads a client may receive in another layout: read as JSON.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString iv = QStringLiteral("obLD1OX2BxgpOktc");
        const QString ct = kPayload.section(QLatin1Char('"'), 9, 9);
        const auto payload = [](const QString &body) { return QStringLiteral("{") + body + QStringLiteral("}"); };
        QTest::newRow("white space") << spaced(kPayload) << kText;
        QTest::newRow("members reordered")
            << payload(QStringLiteral("\"ct\":\"%1\",\"iv\":\"%2\",\"__nolu_e2ee__\":1").arg(ct, iv)) << kText;
        QTest::newRow("escaped character in ct") << QString(kPayload).replace(QLatin1String("\"ct\":\"u"),
                                                                              QLatin1String("\"ct\":\"\\u0075"))
                                                 << kText;
        // Inserted just before the closing brace, the last character of kPayload.
        QTest::newRow("extra member") << QString(kPayload).insert(kPayload.size() - 1, QLatin1String(",\"v\":2"))
                                      << kText;
        // Readers take a payload by its marker key alone, whatever its value.
        QTest::newRow("marker 2") << QString(kPayload).replace(QLatin1String(":1,"), QLatin1String(":2,")) << kText;
        QTest::newRow("marker 0") << QString(kPayload).replace(QLatin1String(":1,"), QLatin1String(":0,")) << kText;
        QTest::newRow("marker \"1\"") << QString(kPayload).replace(QLatin1String(":1,"), QLatin1String(":\"1\","))
                                      << kText;
        QTest::newRow("space after the object") << kPayload + QLatin1Char(' ') << kText;
        QTest::newRow("ct without padding") << QString(kPayload).replace(QLatin1String("==\"}"), QLatin1String("\"}"))
                                            << kText;
        // JSON allows white space after the object but nothing else, so unlike the row with a
        // trailing space this one comes back unchanged. The next row does too: its quote ends the
        // string early and breaks the JSON.
        QTest::newRow("text after the object") << kPayload + QLatin1Char('x') << kPayload + QLatin1Char('x');
        QTest::newRow("quote inside ct") << QString(kPayload).replace(QLatin1String("uo5X"), QLatin1String("uo\"X"))
                                         << QString(kPayload).replace(QLatin1String("uo5X"), QLatin1String("uo\"X"));
        // A 10-byte IV: the GCM counter derivation, as for every other length.
        E2eeService service(kSalt);
        // The field still has 16 characters, but two are padding, so it decodes to 10 bytes and
        // must not be handled as a 12-byte IV. No fixture exists for it, so the expected text is
        // computed with applyKeystream. It is not kText, because the cipher text was made with a
        // different counter.
        const auto gcm = service.applyKeystream(service.deriveConversationKey(kConv),
                                                QByteArray::fromBase64("obLD1OX2BxgpOk=="),
                                                QByteArray::fromBase64(ct.toLatin1()));
        QTest::newRow("padding inside iv") << QString(kPayload).replace(iv, QStringLiteral("obLD1OX2BxgpOk=="))
                                           << QString::fromUtf8(*gcm);
    }
    void otherFormsOfThePayloadReadAsBefore()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        E2eeService service(kSalt);
        QCOMPARE(service.decryptMessage(text, kConv), expected);
    }

    void randomTextsAgreeWithOpenssl()
    {
        // Texts of every length around the 16-character steps, with
        // non-ASCII letters, emoji and lone surrogates mixed in.
        static const QStringList pieces = {QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"),
                                           QStringLiteral(" "), QStringLiteral("{"), QStringLiteral("\""),
                                           QStringLiteral("\\"), QStringLiteral("ä"), QStringLiteral("ж"),
                                           QStringLiteral("日"), QStringLiteral("👋"), QString(QChar(0xD83D)),
                                           QString(QChar(0xDC4B)), QStringLiteral("\uFFFD"), QString(QChar(0x7F))};
        static const QString damage = QStringLiteral("A/+=\"\\ -_\u00C4\u0141");
        // A fixed seed, so a round that fails will fail again on the next run.
        QRandomGenerator rng(3);
        LogCapture log;
        for (int round = 0; round < 3000; ++round) {
            // One service serves all 3000 rounds, so anything carried over wrongly from one
            // message to the next would show up as a mismatch.
            E2eeService &service = m_service;
            const QByteArray key = service.deriveConversationKey(kConv);
            QString text;
            const bool ascii = rng.bounded(2) == 0;
            // The first seven pieces are ASCII, so about half of the texts contain nothing else.
            // The others draw from the whole list, where the two lone surrogates form a real emoji
            // when they happen to land side by side. The marker key cannot arise from these
            // pieces, so no text is passed through unencrypted.
            const int length = rng.bounded(1, 90);
            while (text.size() < length)
                text += pieces[rng.bounded(ascii ? 7 : int(pieces.size()))];
            const auto payload = service.encryptMessage(text, kConv);
            QVERIFY(payload);
            // The service draws its own IV here, so it is read back from the payload and handed to
            // OpenSSL for the comparison below.
            const QByteArray iv = QByteArray::fromBase64(payload->section(QLatin1Char('"'), 5, 5).toLatin1());
            const QString ctField = payload->section(QLatin1Char('"'), 9, 9);
            QCOMPARE(*payload, QStringLiteral("{\"__nolu_e2ee__\":1,\"iv\":\"%1\",\"ct\":\"%2\"}")
                                   .arg(QString::fromLatin1(iv.toBase64()), ctField));
            QCOMPARE(ctField, QString::fromLatin1(opensslCtr(key, iv, text.toUtf8()).toBase64()));

            // A lone surrogate has no UTF-8 form and is replaced when the text is encoded. The
            // round trip therefore gives this converted text and not always `text` itself.
            const QString expected = QString::fromUtf8(text.toUtf8());
            QCOMPARE(service.decryptMessage(*payload, kConv), expected);
            QCOMPARE(service.decryptMessage(spaced(*payload), kConv), expected);

            // A damaged ciphertext field: with or without white space in the
            // JSON, the reader fails alike or gives the same text.
            QString damaged = *payload;
            // Six is the length of the searched pattern, so ctStart is the first character of the
            // field value.
            const qsizetype ctStart = payload->indexOf(QLatin1String("\"ct\":\"")) + 6;
            // The new character may be a valid letter or even the one already there, so a damaged
            // payload can still decrypt, and the check below has to allow for that. A quote or a
            // backslash changes how the JSON itself is read.
            damaged[ctStart + rng.bounded(int(ctField.size()))] = damage[rng.bounded(int(damage.size()))];
            const QString fast = service.decryptMessage(damaged, kConv);
            const QString full = service.decryptMessage(spaced(damaged), kConv);
            // A failed read returns its own input, and the two inputs differ in their spaces, so
            // two failures cannot be compared with each other directly. Either both come back
            // unchanged or both give the same text.
            QVERIFY2((fast == damaged && full == spaced(damaged)) || fast == full, qPrintable(damaged));
        }
    }

    // The payload carries no authentication tag, so a wrong key cannot be detected by the cipher:
    // it yields other bytes, which are then decoded as text. Callers cannot take a changed result
    // as proof that the key was right.
    void otherKeyGivesUnreadableTextNotFailure()
    {
        E2eeService service(kSalt);
        const QString out = service.decryptMessage(kPayload, QStringLiteral("another-conversation"));
        QVERIFY(out != kPayload);
        QVERIFY(out != kText);
    }

    void malformedUtf8BecomesReplacementCharacter()
    {
        E2eeService service(kSalt);
        const QByteArray key = service.deriveConversationKey(kConv);
        // The keystream is applied by XOR, so the same call that decrypts also makes a cipher
        // text. The literal is split because a hex escape takes in every hex digit that follows,
        // and "A" would become part of it.
        const auto ct = service.applyKeystream(key, kIv12, QByteArray("\xff"
                                                                      "A",
                                                                      2));
        QVERIFY(ct);
        const QString payload = QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"%1","ct":"%2"})")
                                    .arg(QString::fromLatin1(kIv12.toBase64()), QString::fromLatin1(ct->toBase64()));
        // The byte 0xFF occurs nowhere in valid UTF-8 and becomes U+FFFD, while the "A" behind it
        // survives.
        QCOMPARE(service.decryptMessage(payload, kConv), QStringLiteral("\uFFFDA"));
        // What a reader is shown says it could not be read, as for any payload
        // that cannot be; valid UTF-8 reads as before.
        QCOMPARE(service.readableText(payload, kConv), E2eeService::kUndecryptable);
        QCOMPARE(service.readableText(*service.encryptMessage(QStringLiteral("ä👋"), kConv), kConv), QStringLiteral("ä👋"));
    }

    void encryptFailureIsReportedAndLogsNoSecret()
    {
        // A random source that returns false must stop the encryption: the caller gets no payload,
        // instead of one made with an IV that was never filled.
        E2eeService service(kSalt, [](unsigned char *, int) { return false; });
        LogCapture log;
        QCOMPARE(service.encryptMessage(kText, kConv), std::nullopt);
        QCOMPARE(g_log.size(), 1);
        QVERIFY(g_log.first().startsWith(QLatin1String("[E2eeService] encryptMessage failed: ")));
    }

    void noLogLineHoldsKeySaltOrText()
    {
        E2eeService service(kSalt);
        LogCapture log;
        // Only the first character of the cipher text is altered, so the rest, starting with
        // "o5XjDKO", is still in the input and can be searched for in the log.
        const QString tampered = QString(kPayload).replace(QLatin1String("\"ct\":\"uo5X"), QLatin1String("\"ct\":\"!o5X"));
        service.decryptMessage(tampered, kConv);
        service.decryptMessage(QStringLiteral("{ secret words __nolu_e2ee__"), kConv);
        E2eeService(kSalt, [](unsigned char *, int) { return false; }).encryptMessage(kText, kConv);
        // One line each for the damaged payload, the typed text that is not JSON and the failed
        // encryption. The count makes sure that the loop below has lines to search.
        QCOMPARE(g_log.size(), 3);
        const QByteArray key = service.deriveConversationKey(kConv);
        for (const QString &line : std::as_const(g_log)) {
            // The key is looked for in both forms it could be printed in, and the list also holds
            // words of the typed message and a piece of the cipher text.
            for (const QString &secret : {kText, kSalt, QString::fromLatin1(key.toHex()),
                                          QString::fromLatin1(key.toBase64()), QStringLiteral("secret words"),
                                          QStringLiteral("o5XjDKO")})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
};

// Needs no window system, as the tests use only core classes. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestE2ee)
#include "tst_e2ee.moc"
