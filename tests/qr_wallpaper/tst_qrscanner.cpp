// The scanner's outcomes against the fake service: the desktop link approved
// only after the sheet said so, with its exact body; chats looked up and
// opened, invitations, links and copies only after the user's answer.

#include "qr_wallpaper/QrFixture.h"

#include "features/chat/ui/qr/QrScannerController.h"
#include "features/profile/ui/MyQrCode.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

class TestQrScanner : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<ConnectFixture> f;
    std::unique_ptr<QrScannerController> scanner;

    QString pendingLink()
    {
        LinkSession session;
        session.id = fake::newId();
        session.secret = fake::newSecret();
        session.createdMs = f->fake.nowMs();
        f->fake.state().links.insert(session.id, session);
        return session.id;
    }
    void scanPicture(const QString &text)
    {
        f->picture = writeQrPicture(m_dir, QStringLiteral("scan.png"), text);
        async::waitFor(scanner->scanFromGallery());
    }
    // What left the app: requests to the service, chats opened, links, invitations.
    int actions() const
    {
        return int(f->fake.requests().size() + f->replaces.size() + f->pushes.size() + f->opened.size()
                   + f->invites.size());
    }
    // A scanned user or number, confirmed.
    void detectAndConfirm(const QString &text)
    {
        QSignalSpy asked(scanner.get(), &QrScannerController::connectAsked);
        const int before = actions();
        scanner->detect({text});
        QCOMPARE(asked.count(), 1);
        QCOMPARE(actions(), before);
        async::waitFor(scanner->answerConnect(true));
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ConnectFixture>();
        scanner = std::make_unique<QrScannerController>(f->deps());
        ConnectFixture::clearToast();
    }
    void cleanup()
    {
        scanner.reset();
        f.reset();
    }

    void approvesTheLinkWithItsExactBodyAfterConfirmation()
    {
        const QString session = pendingLink();
        QSignalSpy asked(scanner.get(), &QrScannerController::linkDeviceAsked);
        scanPicture(QStringLiteral("nolu://link?s=") + session);
        QCOMPARE(asked.count(), 1);
        QVERIFY(scanner->isProcessing());
        QCOMPARE(f->fake.requestCount("POST", "/auth/link/approve"), 0);

        async::waitFor(scanner->answerLinkSheet(true));
        const auto request = f->fake.lastRequest("POST", "/auth/link/approve");
        QVERIFY(request);
        QCOMPARE(request->object(), (QJsonObject{{"session_id", session},
                                                 {"device_name", "Windows Desktop"},
                                                 {"platform", "windows"}}));
        QCOMPARE(f->fake.linkSession(session)->status, QStringLiteral("approved"));
        QCOMPARE(f->fake.linkSession(session)->userId, f->me.id);
        QCOMPARE(ConnectFixture::toast(), QStringLiteral("Desktop linked successfully!"));
        QCOMPARE(f->closes, 1);
    }

    void cancellingTheSheetSendsNothingAndReadsAgain()
    {
        const QString session = pendingLink();
        scanPicture(QStringLiteral("nolu://link?session_id=") + session);
        async::waitFor(scanner->answerLinkSheet(false));
        QVERIFY(!scanner->isProcessing());
        QCOMPARE(f->fake.requestCount("POST", "/auth/link/approve"), 0);
        QCOMPARE(f->fake.linkSession(session)->status, QStringLiteral("pending"));
        QCOMPARE(f->closes, 0);
        // The next code is read.
        QSignalSpy asked(scanner.get(), &QrScannerController::linkDeviceAsked);
        scanPicture(QStringLiteral("nolu://link?s=") + session);
        QCOMPARE(asked.count(), 1);
    }

    void aFailedApprovalSaysSoAndStays()
    {
        scanPicture(QStringLiteral("nolu://link?s=unknown-session"));
        async::waitFor(scanner->answerLinkSheet(true));
        QVERIFY(ConnectFixture::toast().startsWith(QStringLiteral("Failed to link device: ")));
        QVERIFY(ConnectFixture::toast().contains(QStringLiteral("Link session not found.")));
        QVERIFY(!scanner->isProcessing());
        QCOMPARE(f->closes, 0);
    }

    void aSecondCodeWhileOneIsHandledIsIgnored()
    {
        QSignalSpy asked(scanner.get(), &QrScannerController::linkDeviceAsked);
        QSignalSpy shown(scanner.get(), &QrScannerController::resultShown);
        scanner->detect({QStringLiteral("nolu://link?s=a")});
        scanner->detect({QStringLiteral("plain text")});
        QCOMPARE(asked.count(), 1);
        QCOMPARE(shown.count(), 0);
    }

    void chatLinkOpensTheChatInPlaceOfTheScanner()
    {
        const Account ravi = f->fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        QSignalSpy asked(scanner.get(), &QrScannerController::connectAsked);
        scanPicture(QStringLiteral("https://api.nolu.test/chat?to=") + ravi.id);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().toString(), ravi.id);
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 0);
        async::waitFor(scanner->answerConnect(true));
        QTRY_COMPARE(f->replaces.size(), 1);
        const auto search = f->fake.lastRequest("GET", "/users/search");
        QVERIFY(search);
        QCOMPARE(search->queryValue("q"), ravi.id);
        const auto &[path, extras] = f->replaces.first();
        QVERIFY(path.startsWith(QStringLiteral("/chat/")));
        QCOMPARE(extras.value("otherUserId").toString(), ravi.id);
        QCOMPARE(extras.value("name").toString(), QStringLiteral("Ravi Kumar"));
        QVERIFY(f->pushes.isEmpty());
    }

    // What the app writes itself, pasted into the field, reads as from a picture:
    // the chat link and the contact QR's shared text open the chat with that user.
    void pasteFieldReadsTheAppsOwnLinks_data()
    {
        QTest::addColumn<bool>("sharedText");
        QTest::newRow("chat link") << false;
        QTest::newRow("contact QR shared text") << true;
    }
    void pasteFieldReadsTheAppsOwnLinks()
    {
        QFETCH(bool, sharedText);
        ConnectDeps deps = f->deps();
        deps.apiHost = [] { return QrPayloadParser::configuredApiHost(); };
        QrScannerController pasted(deps);
        const Account ravi = f->fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        MyQrCode writer;
        const QString link = writer.link(ravi.id);
        QVERIFY(link.contains(QStringLiteral("/chat?to=")));
        pasted.connectPressed(sharedText ? MyQrCode::shareText(QStringLiteral("Ravi Kumar"), link) : link);
        QTRY_COMPARE(f->replaces.size(), 1);
        QCOMPARE(f->fake.lastRequest("GET", "/users/search")->queryValue("q"), ravi.id);
        QCOMPARE(f->replaces.first().second.value("otherUserId").toString(), ravi.id);
        QCOMPARE(f->replaces.first().second.value("name").toString(), QStringLiteral("Ravi Kumar"));
        QVERIFY(ConnectFixture::toast() != QStringLiteral("No active NOLU user found for this QR code."));
    }

    void aPastedDesktopLinkAsksBeforeApproving()
    {
        const QString session = pendingLink();
        QSignalSpy asked(scanner.get(), &QrScannerController::linkDeviceAsked);
        scanner->connectPressed(QStringLiteral("nolu://link?s=") + session);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(f->fake.requestCount("POST", "/auth/link/approve"), 0);
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 0);
        async::waitFor(scanner->answerLinkSheet(true));
        QCOMPARE(f->fake.requestCount("POST", "/auth/link/approve"), 1);
    }

    // A desktop link inside a longer text (a stranger's message) asks nothing.
    void aDesktopLinkInsideATextAsksNothing()
    {
        const QString session = pendingLink();
        QSignalSpy asked(scanner.get(), &QrScannerController::linkDeviceAsked);
        scanner->connectPressed(QStringLiteral("hey, open nolu://link?s=") + session + QStringLiteral(" for a prize"));
        QTest::qWait(20);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(f->fake.requestCount("POST", "/auth/link/approve"), 0);
    }

    // One's own number opens one's own notes, not a chat titled with one's own name.
    void ownNumberOpensSavedMessages()
    {
        f->fake.user(f->me.id)->phone = QStringLiteral("9876500001");
        async::waitFor(scanner->connectWithUser(QStringLiteral("9876500001")));
        QCOMPARE(f->replaces.size(), 1);
        const auto &[path, extras] = f->replaces.first();
        const QString id = path.mid(QStringLiteral("/chat/").size());
        QCOMPARE(f->fake.state().conversations.value(id).type, QStringLiteral("saved_messages"));
        QCOMPARE(extras.value("isSavedMessages").toBool(), true);
        QCOMPARE(extras.value("name").toString(), QStringLiteral("Saved Messages"));
    }

    void searchValuesTravelEncoded()
    {
        // A target that tries to add its own query parameter stays one value.
        detectAndConfirm(QStringLiteral("nolu://chat?to=x%26q%3Dother"));
        QTRY_VERIFY(!scanner->isProcessing());
        const auto search = f->fake.lastRequest("GET", "/users/search");
        QVERIFY(search);
        QCOMPARE(search->queryValue("q"), QStringLiteral("x&q=other"));
        QCOMPARE(search->query.queryItems().size(), 1);
    }

    void unknownNumberOffersTheInvitationWithTheDigits()
    {
        QSignalSpy asked(scanner.get(), &QrScannerController::inviteAsked);
        scanPicture(QStringLiteral("Call me: +91 98765-43210"));
        QCOMPARE(asked.count(), 0);
        async::waitFor(scanner->answerConnect(true));
        QTRY_COMPARE(asked.count(), 1);
        // The dialog quotes the query as it came; the invitation gets the digits.
        QCOMPARE(asked.first().first().toString(), QStringLiteral("919876543210"));
        async::waitFor(scanner->answerInvite(true));
        QCOMPARE(f->invites, QStringList{QStringLiteral("919876543210")});
        QVERIFY(!scanner->isProcessing());

        detectAndConfirm(QStringLiteral("nolu://chat?phone=98765%2043210"));
        QTRY_COMPARE(asked.count(), 2);
        QCOMPARE(asked.last().first().toString(), QStringLiteral("98765 43210"));
        async::waitFor(scanner->answerInvite(false));
        QCOMPARE(f->invites.size(), 1);
        QVERIFY(!scanner->isProcessing());
    }

    void unknownShortTargetWarns()
    {
        detectAndConfirm(QStringLiteral("nolu://chat?to=nobody"));
        QTRY_VERIFY(!scanner->isProcessing());
        QCOMPARE(ConnectFixture::toast(), QStringLiteral("No active NOLU user found for this QR code."));
        QVERIFY(f->replaces.isEmpty());
    }

    void searchFailureSaysConnectionFailed()
    {
        f->fake.overrideRoute("GET", "/users/search", Override::json(500, FakeService::failBody("Search is down")));
        scanner->connectPressed(QStringLiteral("  9876543210  "));
        QTRY_COMPARE(ConnectFixture::toast().left(19), QStringLiteral("Connection failed: "));
        QVERIFY(ConnectFixture::toast().contains(QStringLiteral("Search is down")));
        QVERIFY(!scanner->searching());
        // The typed text went unchanged (trimmed) to the search.
        QCOMPARE(f->fake.lastRequest("GET", "/users/search")->queryValue("q"), QStringLiteral("9876543210"));
    }

    // Which codes ask, and what each does on "yes", on "no" and on nothing.
    void everyCodeAsksBeforeItActs_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("asks"); // the question's signal
        QTest::addColumn<bool>("actsOnYes");
        // clang-format off: one case a line
        QTest::newRow("desktop link") << "nolu://link?s={session}"
                                      << "linkDeviceAsked" << true;
        QTest::newRow("desktop link on the API host") << "https://api.nolu.test/link?session_id={session}"
                                                      << "linkDeviceAsked" << true;
        QTest::newRow("chat with a user") << "nolu://chat?to={user}"
                                          << "connectAsked" << true;
        QTest::newRow("chat link on the API host") << "https://api.nolu.test/chat?user={user}"
                                                   << "connectAsked"
                                                   << true;
        QTest::newRow("phone in a chat link") << "nolu://chat?phone=9876543210"
                                              << "connectAsked" << true;
        QTest::newRow("ten digits in text") << "Call 98765 43210"
                                            << "connectAsked" << true;
        QTest::newRow("digits inside a Wi-Fi code") << "WIFI:S:home;P:12345678901;;"
                                                    << "connectAsked" << true;
        QTest::newRow("web link") << "https://example.org/x"
                                  << "openUrlAsked" << true;
        QTest::newRow("chat path on another host") << "https://evil.example/chat?to={user}"
                                                   << "openUrlAsked"
                                                   << true;
        QTest::newRow("nine digits") << "code 123456789"
                                     << "resultShown" << false;
        QTest::newRow("script address") << "javascript:alert(1)"
                                        << "resultShown" << false;
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "resultShown" << false;
        QTest::newRow("empty desktop session") << "nolu://link?s="
                                               << "resultShown" << false;
        // clang-format on
    }
    void everyCodeAsksBeforeItActs()
    {
        QFETCH(QString, code);
        QFETCH(QString, asks);
        QFETCH(bool, actsOnYes);
        const Account ravi = f->fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        code.replace(QStringLiteral("{session}"), pendingLink()).replace(QStringLiteral("{user}"), ravi.id);
        const QByteArray signal = "2" + asks.toLatin1() + "(" + (asks == "linkDeviceAsked" ? "" : "QString") + ")";
        QSignalSpy asked(scanner.get(), signal.constData());
        QVERIFY(asked.isValid());
        const auto answer = [&](bool yes) {
            if (asks == "linkDeviceAsked")
                async::waitFor(scanner->answerLinkSheet(yes));
            else if (asks == "connectAsked")
                async::waitFor(scanner->answerConnect(yes));
            else if (asks == "openUrlAsked")
                scanner->openUrlAnswered(yes);
            else if (yes)
                scanner->copyResult();
            else
                scanner->scanAgain();
        };

        // Asked, and nothing done while the question is open, nor after "no".
        const int before = actions();
        scanner->detect({code});
        QCOMPARE(asked.count(), 1);
        QVERIFY(scanner->isProcessing());
        QCOMPARE(actions(), before);
        answer(false);
        QTRY_VERIFY(!scanner->isProcessing());
        QCOMPARE(actions(), before);

        // "Yes" acts, except for codes that are only shown.
        scanner->detect({code});
        QCOMPARE(asked.count(), 2);
        answer(true);
        if (actsOnYes) {
            QTRY_VERIFY(actions() > before);
        } else {
            QCOMPARE(f->copied, QStringList{code});
            QCOMPARE(actions(), before);
        }
    }

    void linksOpenOnlyAfterConfirmation()
    {
        QSignalSpy asked(scanner.get(), &QrScannerController::openUrlAsked);
        scanner->detect({QStringLiteral("https://example.org/page")});
        QCOMPARE(asked.count(), 1);
        QVERIFY(f->opened.isEmpty());
        scanner->openUrlAnswered(false);
        QVERIFY(f->opened.isEmpty());
        QVERIFY(!scanner->isProcessing());

        scanner->detect({QStringLiteral("https://example.org/page")});
        scanner->openUrlAnswered(true);
        QCOMPARE(f->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
        QCOMPARE(f->closes, 1);
    }

    void aLinkNoBrowserTookKeepsTheScreen()
    {
        f->browserOpens = false;
        scanner->detect({QStringLiteral("http://example.org/")});
        scanner->openUrlAnswered(true);
        QCOMPARE(f->opened.size(), 1);
        QCOMPARE(f->closes, 0);
        QVERIFY(!scanner->isProcessing());
    }

    void plainTextIsCopiedOrScannedAgain()
    {
        QSignalSpy shown(scanner.get(), &QrScannerController::resultShown);
        scanner->detect({QStringLiteral("Wi-Fi: guest")});
        QCOMPARE(shown.first().first().toString(), QStringLiteral("Wi-Fi: guest"));
        scanner->scanAgain();
        QVERIFY(!scanner->isProcessing());
        QVERIFY(f->copied.isEmpty());

        scanner->detect({QStringLiteral("Wi-Fi: guest")});
        scanner->copyResult();
        QCOMPARE(f->copied, QStringList{QStringLiteral("Wi-Fi: guest")});
        QCOMPARE(f->closes, 1);
        QCOMPARE(ConnectFixture::toast(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(snackBarHostProvider().durationMs(), 4000);
    }

    void picturesWithoutCodesOrUnreadable()
    {
        QImage blank(120, 120, QImage::Format_RGB32);
        blank.fill(Qt::white);
        f->picture = m_dir.filePath(QStringLiteral("blank.png"));
        QVERIFY(blank.save(*f->picture));
        async::waitFor(scanner->scanFromGallery());
        QCOMPARE(ConnectFixture::toast(), QStringLiteral("No QR code found in selected image."));

        f->picture = m_dir.filePath(QStringLiteral("missing.png"));
        async::waitFor(scanner->scanFromGallery());
        QVERIFY(ConnectFixture::toast().startsWith(QStringLiteral("Failed to scan image: ")));

        ConnectFixture::clearToast();
        f->picture.reset(); // cancelled
        async::waitFor(scanner->scanFromGallery());
        QCOMPARE(ConnectFixture::toast(), QString());
        QVERIFY(!scanner->isProcessing());
    }
};

QTEST_MAIN(TestQrScanner)
#include "tst_qrscanner.moc"
