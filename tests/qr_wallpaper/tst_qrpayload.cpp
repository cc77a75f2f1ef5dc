// The payload rules of scanned codes, each case read back from a QR picture
// written with ZXing, so the reader and the rules are proven together.

#include "qr_wallpaper/QrFixture.h"

#include "features/chat/ui/qr/QrPayloadParser.h"

#include <QTest>

using namespace nolu;
using Kind = nolu::QrPayload::Kind;

Q_DECLARE_METATYPE(nolu::QrPayload::Kind)

class TestQrPayload : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void classifiesCodesReadFromPictures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("value");
        const QString host = "https://api.nolu.test";
        QTest::newRow("link s") << "nolu://link?s=sess-1" << Kind::LinkDevice << "sess-1";
        QTest::newRow("link session_id") << "nolu://link?session_id=sess-2" << Kind::LinkDevice << "sess-2";
        QTest::newRow("api host /link") << host + "/link?s=sess-3" << Kind::LinkDevice << "sess-3";
        QTest::newRow("api host any path with s") << host + "/x?s=sess-4" << Kind::LinkDevice << "sess-4";
        QTest::newRow("api host in capitals") << "https://API.NOLU.TEST/link?s=sess-5" << Kind::LinkDevice << "sess-5";
        QTest::newRow("empty s falls back to session_id") << "nolu://link?s=&session_id=sess-6" << Kind::LinkDevice << "sess-6";
        QTest::newRow("empty s goes on to the chat rule") << "nolu://link/chat?s=&to=u-7" << Kind::Connect << "u-7";
        QTest::newRow("empty s, nothing else") << "nolu://link?s=" << Kind::Text << "nolu://link?s=";
        QTest::newRow("chat to") << host + "/chat?to=u-8" << Kind::Connect << "u-8";
        QTest::newRow("chat user") << "nolu://chat?user=u-9" << Kind::Connect << "u-9";
        QTest::newRow("chat phone") << "nolu://chat?phone=9876543210" << Kind::Connect << "9876543210";
        QTest::newRow("empty to falls to user") << "nolu://chat?to=&user=u-10" << Kind::Connect << "u-10";
        QTest::newRow("decoded target") << "nolu://chat?to=a%2Fb%26c" << Kind::Connect << "a/b&c";
        QTest::newRow("api host, other path") << host + "/about" << Kind::OpenUrl << host + "/about";
        QTest::newRow("api host alone") << host << Kind::OpenUrl << host;
        QTest::newRow("chat without target") << host + "/chat" << Kind::OpenUrl << host + "/chat";
        QTest::newRow("another https address") << "https://example.org/chat?to=u-11" << Kind::OpenUrl
                                               << "https://example.org/chat?to=u-11";
        QTest::newRow("another host's s is not a link") << "http://example.org/?s=x" << Kind::OpenUrl
                                                        << "http://example.org/?s=x";
        QTest::newRow("other scheme with digits") << "tel:+919876543210" << Kind::Digits << "919876543210";
        QTest::newRow("ten digits among text") << "Call me: 98765-43210!" << Kind::Digits << "9876543210";
        QTest::newRow("nine digits") << "Call 98765-4321" << Kind::Text << "Call 98765-4321";
        QTest::newRow("plain text") << "  hello, world  " << Kind::Text << "hello, world";
        QTest::newRow("javascript address") << "javascript:alert(1)" << Kind::Text << "javascript:alert(1)";
        QTest::newRow("unicode text") << "नमस्ते 👋" << Kind::Text << "नमस्ते 👋";
    }
    void classifiesCodesReadFromPictures()
    {
        QFETCH(QString, text);
        QFETCH(Kind, kind);
        QFETCH(QString, value);
        const QString path = test::writeQrPicture(m_dir, QStringLiteral("code.png"), text);
        QVERIFY(!path.isEmpty());
        const QStringList codes = QrCodeReader::readFile(path);
        QCOMPARE(codes, QStringList{text});
        const QrPayload payload = QrPayloadParser::classify(codes.first(), QStringLiteral("api.nolu.test"));
        QCOMPARE(payload.kind, kind);
        QCOMPARE(payload.value, value);
        if (kind == Kind::OpenUrl)
            QVERIFY(payload.url.scheme() == u"http" || payload.url.scheme() == u"https");
    }

    void emptyTextIsNothing()
    {
        QCOMPARE(QrPayloadParser::classify(QStringLiteral("   "), QStringLiteral("api.nolu.test")).kind, Kind::Empty);
    }

    void pictureWithoutCodeAndUnreadableFile()
    {
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QString blankPath = m_dir.filePath(QStringLiteral("blank.png"));
        QVERIFY(blank.save(blankPath));
        QVERIFY(QrCodeReader::readFile(blankPath).isEmpty());

        const QString junk = m_dir.filePath(QStringLiteral("junk.png"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, QrCodeReader::readFile(junk));
    }
};

QTEST_GUILESS_MAIN(TestQrPayload)
#include "tst_qrpayload.moc"
