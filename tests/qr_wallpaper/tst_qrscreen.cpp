// The real scanner screen, the unsaved-number dialog and the wallpaper
// components in an offscreen window, signed in against the fake service.

#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/SignedInWindow.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"
#include "qr_wallpaper/QrFixture.h"
#include "support/fakes/FakeFileSelector.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/storage/SettingsStore.h"
#include "core/theme/ThemeNotifier.h"
#include "engine/PluginRegistry.h"
#include "features/auth/state/AuthNotifier.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

// Drives the real QML screens by clicks in one window and checks each step both on the screen and
// in the fake service's request log. Qt Test runs the slots in the order they are declared, and
// they share the window, the router, the file selector, the account and the settings. So the
// scanner opened in initTestCase serves the first two tests, and the later ones push it again.
// Picture tests first put a QR file into the selector's answer, then click the gallery button. The
// slot checking for QML problems has to stay last, because it judges the whole run.
class TestQrScreen : public QObject {
    Q_OBJECT
    SignedInWindow m_app;
    // Owned by this class: created in initTestCase, lent to the plugin registry, deleted in
    // cleanupTestCase.
    FakeFileSelector *m_selector = nullptr;
    QTemporaryDir m_dir;
    Account m_me;

    // Searches again on each call and keeps no pointer, so a QTRY_ macro can wait for an item that
    // is created or destroyed later.
    QQuickItem *find(const char *name) { return findItem(m_app.view->contentItem(), QLatin1String(name)); }
    // isVisible() already takes hidden parents into account, but opacity() is the item's own
    // value, so a parent that is still fading in goes unnoticed.
    bool shown(const char *name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible() && item->opacity() > 0;
    }
    // Looks through the QObject tree because a Qt Quick popup is not a QQuickItem, so a search
    // over items cannot return it. Gives the first match, or null when the popup has not been
    // created.
    QObject *popup(const char *name)
    {
        for (QObject *o : m_app.view->rootObject()->findChildren<QObject *>(QLatin1String(name)))
            return o;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the window is opened, so that problems raised while the first screens load
        // can count in noQmlWarnings.
        QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        LocalDb::resetForTesting();
        // The wallpaper test relies on this: with no stored value it expects the "Default" swatch
        // to be marked.
        SettingsStore::resetForTests();
        m_selector = new FakeFileSelector();
        // Registered before the home screen opens, so the gallery button gets its file from the
        // fake instead of a system dialog.
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName),
                                                          m_selector);
        m_me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma"});
        signInAs(m_me, {.username = QStringLiteral("asha"), .displayName = "Asha Verma"});
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
        routerProvider().pushPage(QStringLiteral("/qr-scanner"));
        QTRY_VERIFY(find("qrScannerScreen"));
    }
    void cleanupTestCase()
    {
        // The order matters: the window goes first, while the plugin its screens use still exists.
        // The plugin is then unregistered before it is deleted, so the registry is not left with a
        // dangling pointer.
        m_app.view.reset();
        engine::PluginRegistry::instance().unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        delete m_selector;
        LocalDb::resetForTesting();
    }

    void showsThePanel()
    {
        QTRY_VERIFY(shown("qrPanel"));
        QVERIFY(shown("qrInputField"));
        QVERIFY(shootBothThemes(*m_app.view, "qr-scanner", 400, 600));
    }

    void approvesADesktopLinkFromAPictureFile()
    {
        LinkSession session;
        session.id = fake::newId();
        session.secret = fake::newSecret();
        session.createdMs = m_app.fake.nowMs();
        // Puts the session straight into the fake's state, as if a desktop were already waiting to
        // be linked. The QR picture carries only the session id, not the secret.
        m_app.fake.state().links.insert(session.id, session);
        // Has to be set before the click below, which makes the screen ask the selector for a
        // file.
        m_selector->openAnswer = writeQrPicture(m_dir, QStringLiteral("link.png"), QStringLiteral("nolu://link?s=") + session.id);

        click(find("scanFromGallery"));
        // The first half guards against null until the sheet exists. A popup's "opened" turns true
        // only after its enter transition, so the later click meets a sheet at rest.
        QTRY_VERIFY(popup("linkDeviceSheet") && popup("linkDeviceSheet")->property("opened").toBool());
        QCOMPARE(m_selector->calls.size(), 1);
        // Reading the code must not approve anything by itself; the request may go out only after
        // the button in the sheet is clicked.
        QCOMPARE(m_app.fake.requestCount("POST", "/auth/link/approve"), 0);
        QVERIFY(saveScreenshot(*m_app.view, "qr-link-sheet", "light", 300));
        click(find("linkDeviceButton"));
        // Waiting here also protects the next line, which dereferences the last request.
        QVERIFY(m_app.fake.waitForRequest("POST", "/auth/link/approve"));
        QCOMPARE(m_app.fake.lastRequest("POST", "/auth/link/approve")->object().value("session_id").toString(), session.id);
        QTRY_COMPARE(m_app.fake.linkSession(session.id)->status, QStringLiteral("approved"));
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Desktop linked successfully!"));
        // The scanner closed.
        QTRY_VERIFY(!find("qrScannerScreen"));
    }

    void unsavedNumberOffersTheInvitation()
    {
        // Approving the link closed the scanner, so this test needs a new one.
        routerProvider().pushPage(QStringLiteral("/qr-scanner"));
        QTRY_VERIFY(find("qrScannerScreen"));
        click(find("messageUnsavedNumber"));
        QTRY_VERIFY(popup("directUnsavedChatDialog") && popup("directUnsavedChatDialog")->property("opened").toBool());
        QQuickItem *field = find("unsavedPhoneField");
        QVERIFY(field);
        // Goes in through the field's own insert, with a space as in a pasted number: eleven
        // characters go in and ten digits must remain.
        QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("98765 43210")));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("9876543210"));
        click(find("unsavedStartChat"));
        QTRY_VERIFY(shown("unsavedInviteButton"));
        // The only account so far was added without a phone number, so the lookup finds nobody and
        // the invitation appears.
        QCOMPARE(find("unsavedError")->property("text").toString(),
                 QStringLiteral("User not found on NOLU Messenger with this number."));
        // The search carries the bare ten digits, with no country code.
        QCOMPARE(m_app.fake.lastRequest("GET", "/users/search")->queryValue("q"), QStringLiteral("9876543210"));
        QVERIFY(shootBothThemes(*m_app.view, "qr-unsaved-dialog", 300, 600));
        click(find("unsavedCancel"));
        // Looks at "visible" and not at whether the popup is gone: the dialog object is expected
        // to outlive its closing, and the pointer is used unchecked.
        QTRY_VERIFY(!popup("directUnsavedChatDialog")->property("visible").toBool());
    }

    // A scanned chat code: nothing is looked up before "Start Chat"; then the chat opens.
    void aScannedChatCodeAsksBeforeItOpensTheChat()
    {
        const Account ravi = m_app.fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        routerProvider().pushPage(QStringLiteral("/qr-scanner"));
        QTRY_VERIFY(find("qrScannerScreen"));
        m_selector->openAnswer = writeQrPicture(m_dir, QStringLiteral("chat.png"), QStringLiteral("nolu://chat?to=") + ravi.id);
        // Request counts add up over the whole run, and the unsaved-number test has already
        // searched. Comparing with this starting count keeps the test independent of earlier ones:
        // if it is 1, cancelling must leave 1 and starting the chat must make it 2.
        const int searches = m_app.fake.requestCount("GET", "/users/search");

        click(find("scanFromGallery"));
        QTRY_VERIFY(popup("connectDialog") && popup("connectDialog")->property("opened").toBool());
        QVERIFY(find("connectText")->property("text").toString().contains(ravi.id));
        QVERIFY(saveScreenshot(*m_app.view, "qr-connect-dialog", "light", 300));
        click(find("connectCancel"));
        QTRY_VERIFY(!popup("connectDialog")->property("visible").toBool());
        QCOMPARE(m_app.fake.requestCount("GET", "/users/search"), searches);
        QVERIFY(find("qrScannerScreen"));

        // Scans the same picture again, since the selector's answer has not changed. The dialog
        // already exists from the first scan, so the next line needs no null check.
        click(find("scanFromGallery"));
        QTRY_VERIFY(popup("connectDialog")->property("opened").toBool());
        click(find("connectStart"));
        QVERIFY(m_app.fake.waitForRequest("GET", "/users/search", searches + 1));
        QCOMPARE(m_app.fake.lastRequest("GET", "/users/search")->queryValue("q"), ravi.id);
        // The chat takes the scanner's place.
        QTRY_VERIFY2(routerProvider().location().startsWith(QStringLiteral("/chat/")), qPrintable(routerProvider().location()));
    }

    void globalSheetSetsTheWallpaperOfChatsWithoutTheirOwn()
    {
        QQmlComponent component(m_app.view->engine());
        // The chat's id has no stored wallpaper, so it has to fall back to the global one that the
        // sheet sets.
        component.setData("import QtQuick\nimport Nolu.App\nItem { anchors.fill: parent\n"
                          " ChatWallpaper { objectName: 'ownWallpaper'; width: 300; height: 300; conversationId: 'c-own' }\n"
                          " GlobalWallpaperSheet { objectName: 'sheetUnderTest' }\n}\n",
                          QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // create() gives the item no visual parent. Without this line it would not be drawn in the
        // window, and anchors.fill would have nothing to fill.
        root->setParentItem(m_app.view->contentItem());
        auto *sheet = root->findChild<QObject *>(QStringLiteral("sheetUnderTest"));
        QMetaObject::invokeMethod(sheet, "openSheet");
        QTRY_VERIFY(sheet->property("opened").toBool());
        // Swatches are searched from the sheet's own content item, because the chat sheet further
        // down uses the same swatch names.
        auto *content = sheet->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        QTRY_VERIFY(findItem(content, QStringLiteral("swatch_Ocean")));
        QVERIFY(findItem(findItem(content, QStringLiteral("swatch_Default")), QStringLiteral("swatchCheck"))->isVisible());
        QVERIFY(saveScreenshot(*m_app.view, "global-wallpaper-sheet", "light", 300));
        // A tap on the Ocean swatch square.
        QQuickItem *ocean = findItem(content, QStringLiteral("swatch_Ocean"));
        // The point is the middle across and 27 down from the swatch's top; mapToScene turns it
        // into the window coordinates that mouseClick expects.
        const QPointF centre = ocean->mapToScene(QPointF(ocean->width() / 2, 27));
        QTest::mouseClick(m_app.view.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(SettingsStore::obtain()->getString(QStringLiteral("wallpaper_global")).value_or(QString()),
                     QStringLiteral("preset:ocean"));
        QTRY_VERIFY(findItem(ocean, QStringLiteral("swatchCheck"))->isVisible());
        // This sheet stays open after a choice, unlike the conversation's sheet, which closes.
        QVERIFY(sheet->property("opened").toBool());

        // A chat opened now shows it, and so does the one already shown.
        QQmlComponent later(m_app.view->engine());
        later.setData("import QtQuick\nimport Nolu.App\nChatWallpaper { width: 100; height: 100; conversationId: 'c-next' }\n",
                      QUrl());
        // Has no visual parent and is never drawn; only its controller is read. The unique_ptr
        // deletes it at the end of the test.
        std::unique_ptr<QObject> next(later.create());
        QVERIFY(next);
        auto *ctl = next->property("controller").value<QObject *>();
        QTRY_COMPARE(ctl->property("value").toString(), QStringLiteral("preset:ocean"));
        QCOMPARE(ctl->property("topColor").value<QColor>().name(), QStringLiteral("#0c4a6e"));
        auto *own = findItem(root, QStringLiteral("ownWallpaper"))->property("controller").value<QObject *>();
        QTRY_COMPARE(own->property("value").toString(), QStringLiteral("preset:ocean"));

        // The conversation's own sheet: the wallpaper shown marked, a preset stored under its own key.
        QMetaObject::invokeMethod(sheet, "close");
        // The first sheet must be gone before the second opens, or it could still take the clicks.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QObject *ownItem = findItem(root, QStringLiteral("ownWallpaper"));
        QMetaObject::invokeMethod(ownItem, "openSheet");
        QObject *chatSheet = ownItem->findChild<QObject *>(QStringLiteral("chatWallpaperSheet"));
        QVERIFY(chatSheet);
        QTRY_VERIFY(chatSheet->property("opened").toBool());
        auto *chatContent = chatSheet->property("contentItem").value<QQuickItem *>();
        QTRY_VERIFY(findItem(chatContent, QStringLiteral("swatch_Minimal")));
        // Ocean is marked although this chat has no key of its own: the mark follows the wallpaper
        // shown, not where it is stored.
        QVERIFY(findItem(findItem(chatContent, QStringLiteral("swatch_Ocean")), QStringLiteral("swatchCheck"))->isVisible());
        QVERIFY(saveScreenshot(*m_app.view, "chat-wallpaper-sheet", "light", 300));
        QQuickItem *minimal = findItem(chatContent, QStringLiteral("swatch_Minimal"));
        QTest::mouseClick(m_app.view.get(), Qt::LeftButton, {}, minimal->mapToScene(QPointF(minimal->width() / 2, 27)).toPoint());
        QTRY_COMPARE(own->property("value").toString(), QStringLiteral("preset:minimal_light"));
        QCOMPARE(SettingsStore::obtain()->getString(QStringLiteral("wallpaper_c-own")).value_or(QString()),
                 QStringLiteral("preset:minimal_light"));
        QTRY_VERIFY(!chatSheet->property("visible").toBool());
        delete root;
    }

    // Covers what the watch installed in initTestCase has gathered from all tests above; a test
    // placed after this one would go unchecked.
    void noQmlWarnings()
    {
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestQrScreen)
#include "tst_qrscreen.moc"
