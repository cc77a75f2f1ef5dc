/*
 * Checks the small helpers behind media handling: building media addresses, deciding which address
 * gets the bearer token, normalizing phone numbers, cleaning file names, deriving cache keys and
 * extensions, and choosing which files open without a question. Nearly all tests come in pairs,
 * where a _data slot supplies the rows and the slot of the same name runs once for each. The
 * address and cache key helpers depend on the API origin in the current AppConfig, so
 * initTestCase() sets it before they run. Only the last test writes files, in a new temporary
 * folder for each row.
 */
#include "core/config/AppConfig.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/FileNameSanitizer.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaUrl.h"
#include "core/utils/PhoneNormalizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

class TestMediaUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        AppConfig config;
        // The origin is a scheme, a host and an implied port 443. The token and cache key tables
        // vary one of these at a time and expect a mismatch.
        config.apiOrigin = QStringLiteral("https://api.nolu.test");
        AppConfig::setCurrent(config);
    }

    void fromUuid_data()
    {
        QTest::addColumn<QString>("value");
        // Null and empty differ here: isNull() on this column is what tells the test to expect no
        // result.
        QTest::addColumn<QString>("expected"); // null: none
        const QString base = QStringLiteral("https://api.nolu.test/api/v1/media/");
        QTest::newRow("null") << QString() << QString();
        // Whitespace alone counts as no id, although the "leading space kept" row shows that a
        // real id is not trimmed.
        QTest::newRow("blank") << QStringLiteral("  \t") << QString();
        // A full http or https address passes through unchanged, whatever its host; deciding about
        // the token is left to authorizationFor().
        QTest::newRow("https kept") << QStringLiteral("https://cdn.x/a.png") << QStringLiteral("https://cdn.x/a.png");
        QTest::newRow("http kept") << QStringLiteral("http://x/a?b=1") << QStringLiteral("http://x/a?b=1");
        QTest::newRow("bare id") << QStringLiteral("0b6f-11") << base + QStringLiteral("0b6f-11");
        QTest::newRow("leading space kept") << QStringLiteral(" abc") << base + QStringLiteral(" abc");
        // Encoding the slashes keeps the id from climbing out of the media path: "../users/me"
        // becomes "..%2Fusers%2Fme", a single segment. The dots can stay, since they only act as a
        // parent step when they fill a whole segment.
        QTest::newRow("slash stays in segment") << QStringLiteral("../users/me") << base + QStringLiteral("..%2Fusers%2Fme");
        // Left raw, the question mark would start a query and the hash a fragment, and the id
        // would be cut to "a". The equals sign has no such effect in a path and stays.
        QTest::newRow("query and fragment") << QStringLiteral("a?x=1#f") << base + QStringLiteral("a%3Fx=1%23f");
        // The percent sign is encoded too, so "a%2F" becomes "a%252F" and decodes back to the id
        // as given, not to "a/".
        QTest::newRow("percent") << QStringLiteral("a%2F") << base + QStringLiteral("a%252F");
        // Starting with "http" is not enough to be an address; without the "://" the value is
        // treated as an id.
        QTest::newRow("httpx is an id") << QStringLiteral("httpfoo") << base + QStringLiteral("httpfoo");
    }
    void fromUuid()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const auto result = MediaUrl::fromUuid(value);
        if (expected.isNull()) {
            QVERIFY(!result.has_value());
        } else {
            QVERIFY(result.has_value());
            QCOMPARE(*result, expected);
            // The id never leaves its segment once parsed as an address.
            if (!value.startsWith(QLatin1String("http")))
                QVERIFY(QUrl(*result).path().startsWith(QLatin1String("/api/v1/media/")));
        }
    }
    // Parses the result the way a network client would, with an id that tries a parent path, a
    // query and a fragment at once.
    void encodedIdStaysOneSegment()
    {
        const QUrl url(*MediaUrl::fromUuid(QStringLiteral("../../auth/logout?x#y")));
        QCOMPARE(url.host(), QStringLiteral("api.nolu.test"));
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        // The four slashes stand before api, v1, media and the id. FullyEncoded is needed, because
        // decoding would turn each %2F of the id into a slash and raise the count to seven.
        QCOMPARE(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 4);
    }

    // The token goes out only when scheme, host and port all match the API origin. The rows
    // compare parsed parts, not text, so a prefix match on the string would fail several of them.
    void bearerOnlyForApiOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sent");
        QTest::newRow("api media") << QStringLiteral("https://api.nolu.test/api/v1/media/1") << true;
        // 443 is the default port of https, so writing it out still names the same origin.
        QTest::newRow("explicit default port") << QStringLiteral("https://api.nolu.test:443/x") << true;
        QTest::newRow("host case") << QStringLiteral("https://API.Nolu.Test/x") << true;
        // Same host but no encryption, so the token would travel in the clear.
        QTest::newRow("plain http") << QStringLiteral("http://api.nolu.test/x") << false;
        QTest::newRow("other port") << QStringLiteral("https://api.nolu.test:8443/x") << false;
        QTest::newRow("other host") << QStringLiteral("https://cdn.example.com/api.nolu.test/x") << false;
        // The API host appears only as the beginning of a longer host name, which is a different
        // host.
        QTest::newRow("suffix host") << QStringLiteral("https://api.nolu.test.evil.com/x") << false;
        // Everything before the @ is user info, so the real host is what follows it.
        QTest::newRow("user info trick") << QStringLiteral("https://api.nolu.test@evil.com/x") << false;
        QTest::newRow("not an address") << QStringLiteral("nonsense") << false;
    }
    void bearerOnlyForApiOrigin()
    {
        QFETCH(QString, url);
        QFETCH(bool, sent);
        QCOMPARE(MediaUrl::authorizationFor(QUrl(url), QStringLiteral("tok")), sent ? QByteArray("Bearer tok") : QByteArray());
        // Without a token there is no header at all, even for the API origin, rather than a bare
        // "Bearer ".
        QVERIFY(MediaUrl::authorizationFor(QUrl(url), QString()).isEmpty());
    }

    // normalize() keeps the last ten ASCII digits and gives nothing when there are fewer. toE164()
    // puts +91 before those ten, or returns the text unchanged when there are none to use.
    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits"); // null: none
        QTest::addColumn<QString>("e164");
        // clang-format off: one case a line
        QTest::newRow("+91 spaced") << "+91 98765 43210"
                                    << "9876543210"
                                    << "+919876543210";
        // Eleven digits, of which the last ten are kept, so the leading zero drops out without a
        // rule of its own. The 0091 row loses its four extra digits the same way.
        QTest::newRow("trunk zero") << "09876543210"
                                    << "9876543210"
                                    << "+919876543210";
        QTest::newRow("0091 last ten") << "0091 9876543210"
                                       << "9876543210"
                                       << "+919876543210";
        QTest::newRow("too short") << "12345" << QString() << "12345";
        // Exactly ten digits, so the leading 91 belongs to the number and must not be removed as a
        // country code.
        QTest::newRow("ten starting 91") << "9198765432"
                                         << "9198765432"
                                         << "+919198765432";
        QTest::newRow("country code 1") << "+1 415 555 0123"
                                        << "4155550123"
                                        << "+914155550123";
        QTest::newRow("empty") << "" << QString() << "";
        QTest::newRow("no digits") << "call me" << QString() << "call me";
        // Unicode classes these as digits, so a check such as QChar::isDigit() would accept them;
        // only 0 to 9 may count.
        QTest::newRow("arabic-indic digits ignored") << QString::fromUtf8("٩٨٧٦٥٤٣٢١٠") << QString()
                                                     << QString::fromUtf8("٩٨٧٦٥٤٣٢١٠");
        QTest::newRow("eleven without zero") << "19876543210"
                                             << "9876543210"
                                             << "+919876543210";
        // clang-format on
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QFETCH(QString, e164);
        const auto result = PhoneNormalizer::normalize(text);
        QCOMPARE(result.has_value(), !digits.isNull());
        if (result)
            QCOMPARE(*result, digits);
        QCOMPARE(PhoneNormalizer::toE164(text), e164);
    }

    // The prefix and a fixed time make the fallback name, used when nothing usable is left.
    // Passing the time in as an argument keeps the result predictable.
    void sanitize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // clang-format off: one case a line
        QTest::newRow("empty save") << ""
                                    << "media_"
                                    << "media_1700000000000";
        QTest::newRow("blank open") << "   "
                                    << "nolu_"
                                    << "nolu_1700000000000";
        QTest::newRow("colon and question") << "a:b?.pdf"
                                            << "media_"
                                            << "a_b_.pdf";
        // Nine forbidden characters give nine underscores: each is replaced singly, and runs are
        // not merged. The result isn't empty, so the fallback does not apply.
        QTest::newRow("all forbidden") << "\\/:*?\"<>|"
                                       << "media_"
                                       << "_________";
        QTest::newRow("trimmed") << "  report.pdf "
                                 << "media_"
                                 << "report.pdf";
        // "." and ".." name folders on disk, so they get the fallback like an empty name.
        QTest::newRow("dot") << "."
                             << "media_"
                             << "media_1700000000000";
        QTest::newRow("dot dot") << ".."
                                 << "nolu_"
                                 << "nolu_1700000000000";
        // Only the slashes change, which is enough: "../../.bashrc" becomes ".._.._.bashrc", a
        // plain name with no path in it.
        QTest::newRow("traversal") << "../../.bashrc"
                                   << "media_"
                                   << ".._.._.bashrc";
        // The newline and the 0x01 byte each become an underscore, as the forbidden characters do.
        QTest::newRow("control chars") << QString::fromUtf8("a\nb\x01.txt") << "media_"
                                       << "a_b_.txt";
        // Windows treats CON as a device whatever the extension, so the part before the dot is
        // compared, ignoring case as the lpt1 row shows. "console.txt" only begins with it and
        // stays.
        QTest::newRow("reserved device") << "CON.txt"
                                         << "media_"
                                         << "_CON.txt";
        QTest::newRow("reserved lower") << "lpt1"
                                        << "media_"
                                        << "_lpt1";
        QTest::newRow("not reserved") << "console.txt"
                                      << "media_"
                                      << "console.txt";
        // The emoji takes two UTF-16 units in a QString, and both must survive a pass over single
        // characters.
        QTest::newRow("unicode kept") << QString::fromUtf8("фото 😀.jpg") << "media_" << QString::fromUtf8("фото 😀.jpg");
        // clang-format on
    }
    void sanitize()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(FileNameSanitizer::sanitize(name, prefix, 1700000000000), expected);
    }

    // An address gets the media id as its key only on the API origin and with a path of exactly
    // /api/v1/media/ plus a UUID. Otherwise the key is the first 32 hex digits of the address's
    // SHA-256.
    void cacheKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        // The id is lowercased, so both spellings share one cache entry.
        QTest::newRow("upper-case uuid") << "https://api.nolu.test/api/v1/media/0B6F1C2D-AAAA-4bbb-9CCC-0123456789AB"
                                         << "0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab";
        // The query is ignored for a media id, so this shares the entry of the plain address.
        QTest::newRow("media path with a query")
            << "https://api.nolu.test/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab?thumb=1"
            << "0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab";
        // Only the media path of the API origin names a media id.
        const auto digest = [](const char *url) {
            // Computes the expected key separately from the code under test. 32 hex digits are 16
            // bytes of the hash; a UUID has 36 characters with its hyphens, so the two kinds of
            // key can't collide.
            return QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Sha256).toHex().left(32));
        };
        // Near misses that each contain a full UUID but break a condition: another path, something
        // before or after the id, another host, scheme or port, or an id that sits only in the
        // query or fragment. Taking the UUID from anywhere in the text would let unrelated
        // addresses share a cached file.
        const char *notIds[] = {
            "https://api.nolu.test/y/11111111-2222-3333-4444-555555555555/22222222-2222-3333-4444-555555555555.png",
            "https://api.nolu.test/api/v1/users/11111111-2222-3333-4444-555555555555/avatar",
            "https://api.nolu.test/api/v1/media/11111111-2222-3333-4444-555555555555/thumb",
            "https://api.nolu.test/api/v1/media/11111111-2222-3333-4444-555555555555.png",
            "https://api.nolu.test/api/v1/media/x11111111-2222-3333-4444-555555555555",
            "https://api.nolu.test/media/11111111-2222-3333-4444-555555555555",
            "https://other.test/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
            "http://api.nolu.test/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
            "https://api.nolu.test:8443/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
            "https://api.nolu.test.evil.test/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
            "https://api.nolu.test/redirect?to=0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
            "https://api.nolu.test/p#0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab",
        };
        for (const char *url : notIds)
            QTest::newRow(url) << QString::fromLatin1(url) << digest(url);
        QTest::newRow("no uuid") << "https://x/a.png"
                                 << QString::fromLatin1(QCryptographicHash::hash("https://x/a.png", QCryptographicHash::Sha256)
                                                            .toHex()
                                                            .left(32));
        // The last group has eleven digits instead of twelve, so this is hashed like an ordinary
        // address.
        QTest::newRow("almost a uuid") << "https://x/0b6f1c2d-aaaa-4bbb-9ccc-0123456789a"
                                       << QString::fromLatin1(QCryptographicHash::hash("https://x/0b6f1c2d-aaaa-4bbb-9ccc-0123456789a",
                                                                                       QCryptographicHash::Sha256)
                                                                  .toHex()
                                                                  .left(32));
    }
    void cacheKey()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(MediaCacheService::cacheKey(url), key);
        QCOMPARE(MediaCacheService::cacheKey(url).size(), key.size());
    }

    // The suffix is matched without regard to case and mapped to one spelling per format; whatever
    // isn't recognized gets .bin.
    void extension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        // clang-format off: one case a line
        QTest::newRow("media id") << "https://api/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab"
                                  << ".bin";
        // .JPEG and .jpg both give .jpg, so one format doesn't end up under two extensions.
        QTest::newRow("JPEG") << "https://x/a.JPEG"
                              << ".jpg";
        QTest::newRow("jpg") << "https://x/a.jpg"
                             << ".jpg";
        // .aac is stored as .m4a, so the result can differ from the address's own suffix.
        QTest::newRow("aac") << "https://x/a.aac"
                             << ".m4a";
        QTest::newRow("m4a") << "https://x/a.m4a"
                             << ".m4a";
        QTest::newRow("png webp gif") << "https://x/a.gif"
                                      << ".gif";
        QTest::newRow("webp") << "https://x/a.webp"
                              << ".webp";
        QTest::newRow("mp3") << "https://x/a.mp3"
                             << ".mp3";
        QTest::newRow("wav") << "https://x/a.WAV"
                             << ".wav";
        QTest::newRow("mp4") << "https://x/a.mp4"
                             << ".mp4";
        QTest::newRow("pdf") << "https://x/a.pdf"
                             << ".pdf";
        // The suffix has to end the whole address. Here the address ends in "?size=2", so the .png
        // before it isn't seen.
        QTest::newRow("query after suffix") << "https://x/a.png?size=2"
                                            << ".bin";
        QTest::newRow("exe") << "https://x/a.exe"
                             << ".bin";
        // clang-format on
    }
    void extension()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(MediaCacheService::deduceExtension(url), ext);
    }

    // A file opens at once only if its suffix is on the allowed list, it has no executable bit and
    // its first bytes don't look like a program, script or page. Failing one of these is enough to
    // ask.
    void filesOpenDirectlyOrAsk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executableBit");
        QTest::addColumn<bool>("direct"); // opens without asking
        const QByteArray pdf("%PDF-1.4\n"), png("\x89PNG\r\n\x1a\n", 8), text("hello");
        // Programs, scripts, shortcuts and containers of them ask.
        const char *asking[] = {"setup.EXE", "a.msi", "run.bat", "run.cmd", "a.ps1", "a.vbs", "a.vbe", "a.js",
                                "a.jse", "a.wsf", "a.hta", "a.scr", "a.lnk", "a.url", "a.cpl", "a.msc", "a.jar",
                                "a.reg", "a.com", "a.pif", "disk.iso", "disk.img", "disk.vhd", "a.zip", "a.7z",
                                "a.desktop", "tool.AppImage", "a.sh", "page.html", "page.htm", "a.svg",
                                "macro.docm", "macro.xlsm", "report.pdf.exe", "photo.jpg.lnk", "no_suffix",
                                "trailing.", "a.bin"};
        // These files all hold the harmless text "hello", so the name alone causes the question.
        // The last suffix decides, so report.pdf.exe asks, and so do names with none.
        for (const char *name : asking)
            QTest::newRow(name) << QString::fromLatin1(name) << text << false << false;
        // Documents and media open at once.
        const std::pair<const char *, QByteArray> direct[] = {
            {"doc.pdf", pdf},
            {"DOC.PDF", pdf},
            {"a.png", png},
            {"a.jpg", text},
            {"a.JPEG", text},
            {"a.webp", text},
            {"a.gif", text},
            {"a.heic", text},
            {"clip.mp4", text},
            {"clip.mov", text},
            {"clip.webm", text},
            {"note.m4a", text},
            {"song.mp3", text},
            {"a.ogg", text},
            {"a.opus", text},
            {"sheet.xlsx", text},
            {"letter.docx", text},
            {"slides.pptx", text},
            {"a.odt", text},
            {"readme.txt", text},
            {"data.csv", text}};
        // Most of these also hold just "hello": the content need not match the suffix, it only
        // must not look like something that runs.
        for (const auto &[name, content] : direct)
            QTest::newRow(name) << QString::fromLatin1(name) << content << false << true;
        // An allowed name does not cover a program in disguise.
        QTest::newRow("exec bit") << "notes.txt" << text << true << false;
        QTest::newRow("script in disguise") << "photo.jpg" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false << false;
        // The literal is split after \x7F because E is a hex digit and would be read as part of
        // the escape. The length of 18 is given because the data contains zero bytes, at the first
        // of which QByteArray would otherwise stop.
        QTest::newRow("elf in disguise") << "clip.mp4" << QByteArray("\x7F"
                                                                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0",
                                                                     18)
                                         << false << false;
        QTest::newRow("page in disguise") << "doc.pdf" << QByteArray("<!DOCTYPE html><html><script>x()</script>")
                                          << false << false;
        QTest::newRow("desktop entry in disguise") << "a.txt" << QByteArray("[Desktop Entry]\nExec=sh\n") << false
                                                   << false;
    }
    void filesOpenDirectlyOrAsk()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, executableBit);
        QFETCH(bool, direct);
        // A new folder for each row, so doc.pdf and DOC.PDF can't meet on a file system that
        // ignores case.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closed before the check, so the bytes are on disk when opensWithoutAsking() reads the
        // file through its path.
        f.close();
        if (executableBit)
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        QCOMPARE(MediaDownloadHelper::opensWithoutAsking(path), direct);
    }
};

// These helpers need no windows, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMediaUtils)
#include "tst_media_utils.moc"
