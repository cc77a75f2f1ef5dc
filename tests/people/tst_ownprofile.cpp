// The own profile and the own QR code against the fake service: the texts of
// an empty profile, a profile change the service refuses (sheet stays open,
// the service's reason shown, never "Profile updated!"), an accepted one, an
// emptied phone sent as empty, the photo upload and its failure, and the QR
// code read back from the rendered dialog with ZXing-cpp.

#include "people/PeopleFixture.h"
#include "support/AtRest.h"

#include "core/media/FakeImagePicker.h"
#include "features/profile/ui/MyQrCode.h"
#include "features/profile/ui/ProfileController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>

using namespace nolu;
using namespace nolu::test;

// Drives the profile page, its edit sheet and the QR dialog in real windows, and calls
// ProfileController directly where no screen is needed. openProfile fills view and page, so it has
// to run before anything that uses page, sheetItem or editSheet. Results are checked from two
// sides: the texts and snack bar messages the user sees, and the requests the fake service logged.
// The fixture is rebuilt for each test, and cleanup ends with a check for QML problems.
class TestOwnProfile : public QObject {
    Q_OBJECT
    std::unique_ptr<PeopleFixture> f;
    // Declared after f, so plain member destruction would also take the window down before the
    // fixture.
    std::unique_ptr<QQuickView> view;
    // Owned by the view's item tree, so it is valid only between openProfile and cleanup.
    QQuickItem *page = nullptr;

    void openProfile()
    {
        routerProvider().go("/home");
        async::spawn(routerProvider().push("/profile"), "test");
        QString error;
        view = showRouterWindow(error);
        QVERIFY2(view, qPrintable(error));
        // The assignment is part of the retried expression: page is looked up afresh on each try,
        // and the null test comes before the property is read.
        QTRY_VERIFY((page = currentPage(*view)) && page->property("name").toString() == "ProfileScreen");
    }
    // Searches from the window's content item instead of page, so it also reaches items shown
    // outside the page's own subtree.
    QQuickItem *sheetItem(const char *name) { return findItem(view->contentItem(), QString::fromLatin1(name)); }
    // Found through the object tree as a plain QObject, so the sheet itself need not be a visual
    // item.
    QObject *editSheet() { return page->findChild<QObject *>("editSheet"); }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void init() { f = std::make_unique<PeopleFixture>(); }
    void cleanup()
    {
        // The window goes before the fixture its screen talks to, and the problem check runs last
        // so that messages raised during teardown count too.
        view.reset();
        f.reset();
        verifyNoQmlProblems();
    }

    void emptyProfileTexts()
    {
        // Replaces the session's user by one with only an id and a display name. Id and token stay
        // those of the fixture's user, and this must happen before the page opens.
        UserModel user;
        user.id = f->me.id;
        user.displayName = "Asha Verma";
        async::waitFor(authProvider().setSession(f->me.token, user));
        openProfile();
        QCOMPARE(findItem(page, "infoValue_About")->property("text").toString(), QString("Baat Nolu Karo! 🚀"));
        QCOMPARE(findItem(page, "infoValue_Email")->property("text").toString(), QString("—"));
        QCOMPARE(findItem(page, "profileUsername")->property("text").toString(), QString("@"));
        QVERIFY(findItem(page, "addPhoneRow")->isVisible());
        QVERIFY(shootBothThemes(*view, "profile"));
        // The row offered when the phone is missing opens the same sheet as the edit button.
        click(findItem(page, "addPhoneRow"));
        QTRY_VERIFY(editSheet()->property("opened").toBool());
        QVERIFY(shootBothThemes(*view, "profile-edit"));
    }

    void refusedChangeKeepsTheSheetOpen()
    {
        openProfile();
        click(findItem(page, "editButton"));
        QTRY_VERIFY(editSheet()->property("opened").toBool());
        sheetItem("field_Phone Number (with country code)")->setProperty("text", "12345");
        click(sheetItem("saveChanges"));
        QTRY_COMPARE(snackBarHostProvider().message(), QString("Error: Enter a valid phone number."));
        // The message is already up, so this pause gives an unwanted close time to happen; without
        // it the next check could pass merely by being early.
        QTest::qWait(300);
        QVERIFY(editSheet()->property("opened").toBool());
        QCOMPARE(sheetItem("field_Phone Number (with country code)")->property("text").toString(), QString("12345"));
        // The session's user still has the old number: a refused change must not reach the local
        // copy.
        QCOMPARE(currentUserProvider()->phoneNumber.value_or(""), QString("9876500000"));

        // Accepted, with blanks trimmed: the sheet closes and the header follows.
        sheetItem("field_Display Name")->setProperty("text", "  Asha V  ");
        sheetItem("field_Phone Number (with country code)")->setProperty("text", " 9123456799 ");
        click(sheetItem("saveChanges"));
        QTRY_COMPARE(snackBarHostProvider().message(), ProfileController::kProfileUpdated);
        QTRY_VERIFY(!editSheet()->property("opened").toBool());
        // Takes the newest PATCH, so these are the values of the accepted save.
        const QJsonObject body = f->fake.lastRequest("PATCH", "/users/me")->object();
        QCOMPARE(body.value("display_name").toString(), QString("Asha V"));
        QCOMPARE(body.value("phone_number").toString(), QString("9123456799"));
        QTRY_COMPARE(findItem(page, "profileName")->property("text").toString(), QString("Asha V"));
    }

    void emptiedPhoneIsSentEmpty()
    {
        ProfileController ctl;
        async::waitFor(ctl.saveTask("Asha", "", ""));
        const QJsonObject body = f->fake.lastRequest("PATCH", "/users/me")->object();
        // Needed besides the comparison below, because value() gives an empty string for a missing
        // key as well.
        QVERIFY(body.contains("phone_number"));
        QCOMPARE(body.value("phone_number").toString(), QString(""));
        QCOMPARE(snackBarHostProvider().message(), ProfileController::kProfileUpdated);
    }

    void photoUploadAndItsFailure()
    {
        // Deletes its folder when the test returns, so the picked file exists for every upload
        // below.
        QTemporaryDir dir;
        const QString path = dir.filePath("picked.jpg");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path, "JPEG"));
        auto picker = std::make_unique<FakeImagePicker>();
        // Moving the unique_ptr hands over ownership but not a new object, so this pointer still
        // steers the picker after the container has taken it.
        auto *fakePicker = picker.get();
        Container::instance().override<ImagePicker>(std::move(picker));
        fakePicker->answer = PickedImage{path, "picked.jpg", {}, {64, 64}};

        ProfileController ctl;
        // Starts the log afresh, so the single GET counted below can only be the reload of the
        // user after the upload.
        f->fake.clearLog();
        async::waitFor(ctl.changeAvatarTask(ImageSource::Gallery));
        const auto upload = f->fake.lastRequest("POST", "/users/me/avatar");
        QVERIFY(upload);
        QCOMPARE(upload->part("avatar")->fileName, QString("picked.jpg"));
        QCOMPARE(fakePicker->lastOptions.quality, 85);
        QCOMPARE(f->fake.requestCount("GET", "/users/me"), 1);
        QCOMPARE(snackBarHostProvider().message(), ProfileController::kPhotoUpdated);
        QVERIFY(!ctl.photo().isEmpty());

        f->fake.clearLog();
        f->fake.overrideRoute("POST", "/users/me/avatar", Override::json(500, FakeService::failBody("nope")));
        async::waitFor(ctl.changeAvatarTask(ImageSource::Gallery));
        QCOMPARE(snackBarHostProvider().message(), QString("Upload failed: ApiException(500): nope"));
        // A failed upload must not reload the user, unlike the successful one above.
        QCOMPARE(f->fake.requestCount("GET", "/users/me"), 0);

        // Nothing picked: nothing sent, nothing shown.
        fakePicker->answer.reset();
        // The failure message from the previous step has to go first, or showing() could report
        // that one.
        snackBarHostProvider().hideCurrent();
        f->fake.clearLog();
        async::waitFor(ctl.changeAvatarTask(ImageSource::Gallery));
        QCOMPARE(f->fake.requestCount("POST", "/users/me/avatar"), 0);
        QVERIFY(!snackBarHostProvider().showing());
    }

    void qrCodeCarriesTheCopiedLink()
    {
        QString error;
        view = showScreen("ContactsScreen", error);
        QVERIFY2(view, qPrintable(error));
        click(findItem(view->rootObject(), "myQrButton"));
        QQuickItem *qr = nullptr;
        QTRY_VERIFY((qr = findItem(view->contentItem(), "qrImage")) && qr->property("status").toInt() == 1);
        QCOMPARE(findItem(view->contentItem(), "qrUsername")->property("text").toString(), QString("@asha"));
        QVERIFY(waitAtRest([&] { return findItem(view->contentItem(), "qrImage"); })); // the dialog's entry over
        // Measured only once the item is at rest, because the mapping uses its position and scale
        // at this moment.
        const QRectF rect = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
        // Keeps 12 pixels of surroundings on each side, since a QR reader needs a margin around
        // the code. A 200 pixel wide item gives a 224 pixel wide cut.
        QImage shot = view->grabWindow().copy(rect.toAlignedRect().adjusted(-12, -12, 12, 12));
        shot = shot.convertToFormat(QImage::Format_Grayscale8);
        // Grayscale8 has one byte a pixel, as Lum expects. The line length is passed because
        // QImage pads rows to four bytes: 225 pixels take 228 bytes. The reader gets a view into
        // shot, not a copy.
        const auto result = ZXing::ReadBarcode(
            {shot.bits(), shot.width(), shot.height(), ZXing::ImageFormat::Lum, int(shot.bytesPerLine())});
        QVERIFY(result.isValid());
        const QString payload = QString::fromStdString(result.text());
        QCOMPARE(payload, MyQrCode().link(f->me.id));
        QVERIFY(payload.endsWith("/chat?to=" + f->me.id));

        click(findItem(view->contentItem(), "copyLink"));
        // The copied link must be the very text read from the picture, not just a similar one.
        QCOMPARE(QGuiApplication::clipboard()->text(), payload);
        QCOMPARE(snackBarHostProvider().message(), MyQrCode::kCopied);
        QCOMPARE(MyQrCode::shareText("Asha Verma", payload), "Chat with Asha Verma on NOLU Messenger!\n" + payload);
        QVERIFY(shootBothThemes(*view, "my-qr"));
    }
};

QTEST_MAIN(TestOwnProfile)
#include "tst_ownprofile.moc"
