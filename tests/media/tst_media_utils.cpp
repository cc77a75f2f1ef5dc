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
        config.apiOrigin = QStringLiteral("https://api.nolu.test");
        AppConfig::setCurrent(config);
    }

    void fromUuid_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // null: none
        const QString base = QStringLiteral("https://api.nolu.test/api/v1/media/");
        QTest::newRow("null") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral("  \t") << QString();
        QTest::newRow("https kept") << QStringLiteral("https://cdn.x/a.png") << QStringLiteral("https://cdn.x/a.png");
        QTest::newRow("http kept") << QStringLiteral("http://x/a?b=1") << QStringLiteral("http://x/a?b=1");
        QTest::newRow("bare id") << QStringLiteral("0b6f-11") << base + QStringLiteral("0b6f-11");
        QTest::newRow("leading space kept") << QStringLiteral(" abc") << base + QStringLiteral(" abc");
        QTest::newRow("slash stays in segment") << QStringLiteral("../users/me") << base + QStringLiteral("..%2Fusers%2Fme");
        QTest::newRow("query and fragment") << QStringLiteral("a?x=1#f") << base + QStringLiteral("a%3Fx=1%23f");
        QTest::newRow("percent") << QStringLiteral("a%2F") << base + QStringLiteral("a%252F");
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
    void encodedIdStaysOneSegment()
    {
        const QUrl url(*MediaUrl::fromUuid(QStringLiteral("../../auth/logout?x#y")));
        QCOMPARE(url.host(), QStringLiteral("api.nolu.test"));
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        QCOMPARE(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 4);
    }

    void bearerOnlyForApiOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("sent");
        QTest::newRow("api media") << QStringLiteral("https://api.nolu.test/api/v1/media/1") << true;
        QTest::newRow("explicit default port") << QStringLiteral("https://api.nolu.test:443/x") << true;
        QTest::newRow("host case") << QStringLiteral("https://API.Nolu.Test/x") << true;
        QTest::newRow("plain http") << QStringLiteral("http://api.nolu.test/x") << false;
        QTest::newRow("other port") << QStringLiteral("https://api.nolu.test:8443/x") << false;
        QTest::newRow("other host") << QStringLiteral("https://cdn.example.com/api.nolu.test/x") << false;
        QTest::newRow("suffix host") << QStringLiteral("https://api.nolu.test.evil.com/x") << false;
        QTest::newRow("user info trick") << QStringLiteral("https://api.nolu.test@evil.com/x") << false;
        QTest::newRow("not an address") << QStringLiteral("nonsense") << false;
    }
    void bearerOnlyForApiOrigin()
    {
        QFETCH(QString, url);
        QFETCH(bool, sent);
        QCOMPARE(MediaUrl::authorizationFor(QUrl(url), QStringLiteral("tok")), sent ? QByteArray("Bearer tok") : QByteArray());
        QVERIFY(MediaUrl::authorizationFor(QUrl(url), QString()).isEmpty());
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits"); // null: none
        QTest::addColumn<QString>("e164");
        QTest::newRow("+91 spaced") << "+91 98765 43210" << "9876543210" << "+919876543210";
        QTest::newRow("trunk zero") << "09876543210" << "9876543210" << "+919876543210";
        QTest::newRow("0091 last ten") << "0091 9876543210" << "9876543210" << "+919876543210";
        QTest::newRow("too short") << "12345" << QString() << "12345";
        QTest::newRow("ten starting 91") << "9198765432" << "9198765432" << "+919198765432";
        QTest::newRow("country code 1") << "+1 415 555 0123" << "4155550123" << "+914155550123";
        QTest::newRow("empty") << "" << QString() << "";
        QTest::newRow("no digits") << "call me" << QString() << "call me";
        QTest::newRow("arabic-indic digits ignored") << QString::fromUtf8("٩٨٧٦٥٤٣٢١٠") << QString()
                                                      << QString::fromUtf8("٩٨٧٦٥٤٣٢١٠");
        QTest::newRow("eleven without zero") << "19876543210" << "9876543210" << "+919876543210";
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

    void sanitize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty save") << "" << "media_" << "media_1700000000000";
        QTest::newRow("blank open") << "   " << "nolu_" << "nolu_1700000000000";
        QTest::newRow("colon and question") << "a:b?.pdf" << "media_" << "a_b_.pdf";
        QTest::newRow("all forbidden") << "\\/:*?\"<>|" << "media_" << "_________";
        QTest::newRow("trimmed") << "  report.pdf " << "media_" << "report.pdf";
        QTest::newRow("dot") << "." << "media_" << "media_1700000000000";
        QTest::newRow("dot dot") << ".." << "nolu_" << "nolu_1700000000000";
        QTest::newRow("traversal") << "../../.bashrc" << "media_" << ".._.._.bashrc";
        QTest::newRow("control chars") << QString::fromUtf8("a\nb\x01.txt") << "media_" << "a_b_.txt";
        QTest::newRow("reserved device") << "CON.txt" << "media_" << "_CON.txt";
        QTest::newRow("reserved lower") << "lpt1" << "media_" << "_lpt1";
        QTest::newRow("not reserved") << "console.txt" << "media_" << "console.txt";
        QTest::newRow("unicode kept") << QString::fromUtf8("фото 😀.jpg") << "media_" << QString::fromUtf8("фото 😀.jpg");
    }
    void sanitize()
    {
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(FileNameSanitizer::sanitize(name, prefix, 1700000000000), expected);
    }

    void cacheKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("upper-case uuid") << "https://api.nolu.test/api/v1/media/0B6F1C2D-AAAA-4bbb-9CCC-0123456789AB"
                                         << "0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab";
        QTest::newRow("uuid anywhere, first wins")
            << "https://x/y/11111111-2222-3333-4444-555555555555/22222222-2222-3333-4444-555555555555.png"
            << "11111111-2222-3333-4444-555555555555";
        QTest::newRow("no uuid") << "https://x/a.png"
                                 << QString::fromLatin1(QCryptographicHash::hash("https://x/a.png", QCryptographicHash::Sha256)
                                                            .toHex()
                                                            .left(32));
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

    void extension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        QTest::newRow("media id") << "https://api/api/v1/media/0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab" << ".bin";
        QTest::newRow("JPEG") << "https://x/a.JPEG" << ".jpg";
        QTest::newRow("jpg") << "https://x/a.jpg" << ".jpg";
        QTest::newRow("aac") << "https://x/a.aac" << ".m4a";
        QTest::newRow("m4a") << "https://x/a.m4a" << ".m4a";
        QTest::newRow("png webp gif") << "https://x/a.gif" << ".gif";
        QTest::newRow("webp") << "https://x/a.webp" << ".webp";
        QTest::newRow("mp3") << "https://x/a.mp3" << ".mp3";
        QTest::newRow("wav") << "https://x/a.WAV" << ".wav";
        QTest::newRow("mp4") << "https://x/a.mp4" << ".mp4";
        QTest::newRow("pdf") << "https://x/a.pdf" << ".pdf";
        QTest::newRow("query after suffix") << "https://x/a.png?size=2" << ".bin";
        QTest::newRow("exe") << "https://x/a.exe" << ".bin";
    }
    void extension()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(MediaCacheService::deduceExtension(url), ext);
    }

    void runnableFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executableBit");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("exe") << "setup.EXE" << QByteArray("MZ") << false << true;
        QTest::newRow("ps1") << "a.ps1" << QByteArray("x") << false << true;
        QTest::newRow("desktop") << "a.desktop" << QByteArray("[Desktop Entry]") << false << true;
        QTest::newRow("AppImage") << "tool.AppImage" << QByteArray("x") << false << true;
        QTest::newRow("lnk") << "a.lnk" << QByteArray("x") << false << true;
        QTest::newRow("exec bit") << "notes.txt" << QByteArray("hello") << true << true;
        QTest::newRow("script in disguise") << "photo" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false << true;
        QTest::newRow("elf in disguise") << "clip.bin" << QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0", 18)
                                         << false << true;
        QTest::newRow("pdf") << "doc.pdf" << QByteArray("%PDF-1.4\n") << false << false;
        QTest::newRow("png") << "a.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << false << false;
        QTest::newRow("text") << "readme.txt" << QByteArray("hello") << false << false;
    }
    void runnableFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, executableBit);
        QFETCH(bool, runnable);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (executableBit)
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        QCOMPARE(MediaDownloadHelper::canRunCode(path), runnable);
    }
};

QTEST_GUILESS_MAIN(TestMediaUtils)
#include "tst_media_utils.moc"
