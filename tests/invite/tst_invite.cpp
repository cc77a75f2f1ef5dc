// Invitation texts and the share sheet's outcomes.

#include "api/ApiTestEnv.h"
#include "support/AtRest.h"

#include "core/async/Async.h"
#include "core/services/invite/InviteService.h"
#include "core/storage/TokenStorage.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/SharePlugin.h"
#include "core/ui/SnackBarHost.h"
#include "features/profile/ui/MyQrCode.h"
#include "plugins/share/ClipboardShare.h"
#include "support/ScreenCase.h"
#include "support/ScreenHarness.h"
#include "support/ScreenItems.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <QJsonObject>
#include <QTest>

using namespace nolu;

namespace {
// A share plug-in whose outcome is set through its public flags. It keeps every text and subject
// it is handed, so a test can change a flag between two calls on the same object and read back
// what each call sent.
class FakeShare : public engine::SharePlugin {
    Q_OBJECT
public:
    bool isAvailable() const override { return available; }
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        texts << text;
        subjects << subject;
        // The text and subject are stored first, so a crashing share still leaves its trace.
        // Because this body is a coroutine, the exception is held in the task and surfaces where
        // the caller awaits it, not at the call itself.
        if (fail)
            throw std::runtime_error("sheet crashed");
        co_return answer;
    }
    QCoro::Task<bool> shareFiles(QStringList, QString) override { co_return false; }
    // Tells a copy apart from a real share sheet. Two plug-ins may both answer true, yet only the
    // one that copies earns the "Copied to clipboard" notice.
    bool copiesToClipboard() const override { return copies; }
    QStringList texts;
    QStringList subjects;
    bool answer = true;
    bool available = true;
    bool fail = false;
    bool copies = false;
};

// The fixed middle of every invitation, placed between greeting and link. Its leading and trailing
// blanks belong to it: "Hey!" + this + the link must give single spaces at both joins.
const QString kSentence = QStringLiteral(
    " Join me on NOLU Messenger — lightning fast, HD voice & video calls, and end-to-end encrypted messaging. "
    "Connect with me: ");
} // namespace

// Checks the invitation from its text up to the desktop's clipboard. The first cases compare built
// strings, the middle ones run the service against FakeShare, and the last two go through the
// process-wide plug-in registry, clipboard and snack bar host. That shared state outlives a case,
// so the last two set it up through shareThrough and empty the registry when they end.
class TestInvite : public QObject {
    Q_OBJECT
    // Shares go to `clip` (the desktop's clipboard share), from an empty clipboard and no notice.
    static void shareThrough(plugins::ClipboardShare &clip)
    {
        // The registry is given a pointer to the caller's local object. Callers therefore clear
        // the registry again as their last step, before that object goes out of scope.
        engine::PluginRegistry::instance().clear();
        engine::PluginRegistry::instance().registerPlugin(QString::fromLatin1(engine::SharePlugin::kRegistrationName),
                                                          &clip);
        // The later checks wait for a text and a notice to appear. Anything left from an earlier
        // share would meet them before the new share had done its work.
        QGuiApplication::clipboard()->clear();
        snackBarHostProvider().hideCurrent();
    }

private Q_SLOTS:
    void greetings_data()
    {
        // A QVariant column, so that a row can hold no name at all. An invalid variant becomes
        // std::nullopt in the test, while the blank row stays a real string of two spaces.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("trimmed") << QVariant(QStringLiteral("  Ann Lee ")) << "Hey Ann Lee!";
        QTest::newRow("Friend") << QVariant(QStringLiteral("Friend")) << "Hey!";
        // Spaces are cut and case is ignored before the comparison, so " FRIEND " counts as the
        // placeholder name and is greeted like a missing one.
        QTest::newRow("FRIEND spaced") << QVariant(QStringLiteral(" FRIEND ")) << "Hey!";
        QTest::newRow("friend") << QVariant(QStringLiteral("friend")) << "Hey!";
        QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << "Hey!";
        QTest::newRow("none") << QVariant() << "Hey!";
        // Only the whole word is the placeholder: "friends" merely begins with it and is greeted
        // as a name.
        QTest::newRow("friends") << QVariant(QStringLiteral("friends")) << "Hey friends!";
    }

    void greetings()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, greeting);
        test::ApiTestEnv env(QStringLiteral("https://api.example.test"));
        const auto n = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
        QCOMPARE(InviteService::buildInviteMessage(n), greeting + kSentence + QStringLiteral("https://api.example.test"));
    }

    void links()
    {
        test::ApiTestEnv env(QStringLiteral("https://api.example.test:8443"));
        // Without a user id: the bare address of the API host.
        QCOMPARE(InviteService::chatLink(), QStringLiteral("https://api.example.test:8443"));
        // The blank in the id shows that it is percent-encoded in the query: "u-1 2" becomes
        // "u-1%202".
        TokenMemory::instance().setUserUuid(QStringLiteral("u-1 2"));
        const QString text = InviteService::buildInviteMessage(std::nullopt);
        QVERIFY(text.endsWith(QStringLiteral("Connect with me: https://api.example.test:8443/chat?to=u-1%202")));

        // A configured web address keeps its own scheme (a plain-http dev service).
        AppConfig config = AppConfig::fromJson(QJsonObject{{"web_base_url", "http://127.0.0.1:8080/"}}, AppConfig::current());
        AppConfig::setCurrent(config);
        QCOMPARE(InviteService::chatLink(), QStringLiteral("http://127.0.0.1:8080/chat?to=u-1%202"));
        // The id passed in decides, not the stored one: "u-1 2" is still set here, yet an empty
        // argument gives the bare address. The configured trailing slash is dropped too, so a path
        // never starts with two.
        QCOMPARE(InviteService::chatLinkFor(QString()), QStringLiteral("http://127.0.0.1:8080"));
    }

    void sharing()
    {
        test::ApiTestEnv env(QStringLiteral("https://api.example.test"));
        FakeShare share;
        QVERIFY(async::waitFor(InviteService::inviteViaSms(QStringLiteral("+91 98765"), QStringLiteral("Ann"), &share)));
        QCOMPARE(share.subjects, QStringList{"Invite to NOLU Messenger"});
        QVERIFY(share.texts.value(0).startsWith(QStringLiteral("Hey Ann! Join me")));
        // The phone number is an argument of the call but must stay out of the shared text.
        // Looking for the last digits alone catches it with or without the country code.
        QVERIFY(!share.texts.value(0).contains(QStringLiteral("98765")));

        share.answer = false; // dismissed
        QVERIFY(!async::waitFor(InviteService::inviteViaSms(std::nullopt, std::nullopt, &share)));
        share.fail = true;
        // Has to be announced before the call that logs it. Qt Test also fails the case when an
        // announced message never comes, so this line proves that the exception's text is logged
        // and that the exception does not escape.
        QTest::ignoreMessage(QtDebugMsg, "[InviteService] Share fallback failed: sheet crashed");
        QVERIFY(!async::waitFor(InviteService::inviteViaSms(std::nullopt, std::nullopt, &share)));

        // An unavailable sheet, as on this platform, and none registered at all.
        share.fail = false;
        share.available = false;
        QVERIFY(!async::waitFor(InviteService::inviteViaSms(std::nullopt, std::nullopt, &share)));
        engine::PluginRegistry::instance().clear();
        QVERIFY(!async::waitFor(InviteService::inviteViaSms()));
    }

    // The toast tells of a copy only, never of a share that did not happen.
    void toastOnlyForACopy_data()
    {
        // The first three columns script the plug-in, the last two are what invite must return and
        // whether the host shows a notice.
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("toast");
        QTest::newRow("copied") << true << true << true << true << true;
        QTest::newRow("copy failed") << true << false << true << false << false;
        // The plug-in would answer true, but it is unavailable: availability decides first, so the
        // result is false and there is no notice.
        QTest::newRow("no clipboard") << true << true << false << false << false;
        QTest::newRow("share sheet") << false << true << true << true << false;
    }

    void toastOnlyForACopy()
    {
        QFETCH(bool, copies);
        QFETCH(bool, answer);
        QFETCH(bool, available);
        QFETCH(bool, shared);
        QFETCH(bool, toast);
        test::ApiTestEnv env(QStringLiteral("https://api.example.test"));
        FakeShare share;
        share.copies = copies;
        share.answer = answer;
        share.available = available;
        // A host of the case's own, so that showing() can only reflect this one call and not a
        // notice of the shared host.
        SnackBarHost host(nullptr);
        QCOMPARE(async::waitFor(InviteService::invite(std::nullopt, QStringLiteral("Ann"), &host, &share)), shared);
        QCOMPARE(host.showing(), toast);
        if (toast)
            QCOMPARE(host.message(), QStringLiteral("Copied to clipboard"));
    }

    // The registered plug-in of this desktop, reached from QML as a screen
    // would: the invitation lands on the clipboard and the shared host says so.
    void qmlInviteCopiesToTheClipboard()
    {
        test::ApiTestEnv env(QStringLiteral("https://api.example.test"));
        TokenMemory::instance().setUserUuid(QStringLiteral("u-7"));
        plugins::ClipboardShare clip;
        shareThrough(clip);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Component.onCompleted runs once the Connections object exists, so even an invitation
        // that finishes at once is heard. The handler stores shared before done, which lets the
        // test wait for done and then read a settled result.
        component.setData("import QtQml\nimport Nolu.App\nQtObject {\n"
                          "  property bool done: false\n  property bool shared: false\n"
                          "  property var c: Connections { target: InviteActions;"
                          "    function onFinished(ok) { shared = ok; done = true } }\n"
                          "  Component.onCompleted: InviteActions.invite(\"+91 98765\", \" Ann \")\n}",
                          QUrl(QStringLiteral("qrc:/invite-test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QTRY_VERIFY(object->property("done").toBool());
        QVERIFY(object->property("shared").toBool());
        // " Ann " arrives trimmed and the phone number given from QML appears nowhere, since the
        // whole text is compared.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Hey Ann!") + kSentence + QStringLiteral("https://api.example.test/chat?to=u-7"));
        QVERIFY(snackBarHostProvider().showing());
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Copied to clipboard"));
        engine::PluginRegistry::instance().clear();
    }

    // The own contact QR's "Share", pressed in its dialog: on this desktop the
    // shared text lands on the clipboard, and the notice says so.
    void contactQrShareCopiesTheSharedText()
    {
        test::ApiTestEnv env(QStringLiteral("https://api.example.test"));
        plugins::ClipboardShare clip;
        shareThrough(clip);
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            test::selectTheme(theme);
            QString error;
            auto view = test::showThemedWindow("MyQrCodeDialog {}", error, {480, 800});
            QVERIFY2(view, qPrintable(error));
            QObject *dialog = view->rootObject()->findChild<QObject *>(QStringLiteral("myQrCodeDialog"));
            QVERIFY(dialog);
            const QVariantMap user{{"id", "u-7"}, {"display_name", "Asha Verma"}, {"username", "asha"}};
            // The function takes its user as a QVariant, so the map is wrapped in one to match the
            // argument type.
            QMetaObject::invokeMethod(dialog, "showFor", Q_ARG(QVariant, QVariant(user)));
            QQuickItem *share = nullptr;
            QTRY_VERIFY((share = test::findItem(view->contentItem(), QStringLiteral("shareLink"))) && share->isVisible());
            // The press below is aimed at a position computed once. Taken while the dialog still
            // moves, it could miss the button.
            QVERIFY(test::waitAtRest([&] { return test::findItem(view->contentItem(), QStringLiteral("shareLink")); }));
            const QPointF at = share->mapToScene(QPointF(share->width() / 2, share->height() / 2));
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, at.toPoint());
            QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                         MyQrCode::shareText(QStringLiteral("Asha Verma"), QStringLiteral("https://api.example.test/chat?to=u-7")));
            QTRY_VERIFY(snackBarHostProvider().showing());
            QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Copied to clipboard"));
            // The notice is drawn above the dialog, not behind it.
            QQuickItem *bar = test::findItem(view->contentItem(), QStringLiteral("snackBar"));
            QTRY_VERIFY(bar && bar->isVisible());
            QVERIFY(test::waitAtRest([&] { return bar; })); // faded in
            const QImage frame = view->grabWindow();
            // Half the bar's width, but just 3 units below its top edge: the pixel must show the
            // bar's plain background, which a letter of the message would spoil.
            const QPoint centre = bar->mapToScene(QPointF(bar->width() / 2, 3)).toPoint();
            QCOMPARE(frame.pixelColor(centre), bar->property("color").value<QColor>());
            QVERIFY(test::saveScreenshot(*view, QStringLiteral("contact-qr-shared"), theme, 200));
            // A press on the notice is the notice's: the dialog stays.
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
            // A fixed wait, because the point is that nothing happens: polling would succeed at
            // once, before a wrongly closing dialog had begun to go.
            QTest::qWait(300);
            QVERIFY(dialog->property("visible").toBool());
            QVERIFY(bar->isVisible());
            // The dark round waits for the same text and the same notice, so both must be gone
            // before it starts.
            snackBarHostProvider().hideCurrent();
            QGuiApplication::clipboard()->clear();
        }
        engine::PluginRegistry::instance().clear();
    }
};

QTEST_MAIN(TestInvite)
#include "tst_invite.moc"
