// The real new-group and group information screens in an offscreen window,
// signed in against the fake service: a group made by typing and ticking ends
// in its chat; an admin adds a member through the sheet and leaves; a plain
// member sees no admin controls.

#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/SignedInWindow.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/media/FakeImagePicker.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/state/AuthNotifier.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

// One service, window and sign-in serve all the tests here, so groups, the request log and the
// page stack carry over from one to the next. Each test therefore uses its own group and ends on
// the home page, where the next one begins.
class TestGroupScreens : public QObject {
    Q_OBJECT
    SignedInWindow m_app;
    Account me, ravi, meera, kiran;
    // Does not own the picker: the container does, and this pointer only lets a test set the next
    // answer.
    FakeImagePicker *m_picker = nullptr;

    // Sheets and dialogs are drawn in the window's overlay, outside the page, so both places are
    // searched. The result is null when nothing matches, which the tests use to show that an item
    // is absent.
    QQuickItem *find(const QString &name) { return findInPageOrOverlay(*m_app.view, name); }
    void click(const QString &name) { clickWhenShown(*m_app.view, name); }
    // The keys go to the window, so the field meant to receive them must be given active focus
    // first.
    void type(const char *text) { typeText(m_app.view.get(), QString::fromLatin1(text)); }
    // The QVERIFY here returns from shoot only. A failed shot marks the test as failed, but the
    // calling test carries on with its next line.
    void shoot(const QString &name) { QVERIFY(shootBothThemes(*m_app.view, name, 400, 500)); }

private Q_SLOTS:
    // The problem watch is installed first so that it also covers the opening of the home page.
    // The picker and the accounts are set up before any screen can ask for them.
    void initTestCase()
    {
        QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        auto picker = std::make_unique<FakeImagePicker>();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
        m_picker = picker.get();
        Container::instance().override<ImagePicker>(std::move(picker));
        me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma"});
        ravi = m_app.fake.addUser({.username = "ravi", .displayName = "Ravi Kumar", .phone = "9876500001"});
        meera = m_app.fake.addUser({.username = "meera", .displayName = "Meera Iyer"});
        kiran = m_app.fake.addUser({.username = "kiran", .displayName = "Kiran Rao"});
        m_app.fake.state().contacts.insert(me.id, {ravi.id, meera.id});
        // Kiran is no contact and gets into the pickers through this private chat alone.
        m_app.fake.state().conversations.insert("c-kiran", FakeConversation{.id = "c-kiran",
                                                                            .type = "private",
                                                                            .members = {me.id, kiran.id},
                                                                            .createdBy = me.id});
        signInAs(me, {.displayName = "Asha Verma"});
        snackBarHostProvider().setTimeScale(0.01);
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
    }
    // Destroys the window here, while the service and the other members of m_app still exist,
    // instead of leaving it to the end of the object's life.
    void cleanupTestCase() { m_app.view.reset(); }

    // Makes a group by keyboard and mouse alone, then checks what was sent and which page is on
    // top.
    void typingAndTickingCreatesTheGroupAndOpensItsChat()
    {
        // The push is spawned, not awaited, so the test can go on and work the screen it opens.
        async::spawn(routerProvider().push("/groups/create"), "test");
        QTRY_VERIFY(find("createGroupScreen"));
        // Rows arrive with the asynchronous load. Once Kiran's row is there the list is filled, so
        // Ravi's is checked without waiting.
        QTRY_VERIFY(find("contactRow_" + kiran.id));
        QVERIFY(find("contactRow_" + ravi.id));
        // With nothing entered the two create controls differ: the button is visible but disabled,
        // and the round one is hidden.
        QVERIFY(!find("createButton")->isEnabled());
        QVERIFY(!find("createFab")->isVisible());

        auto *subject = find("subjectField");
        subject->forceActiveFocus();
        type("Weekend Trip");
        click("contactRow_" + kiran.id);
        click("contactRow_" + ravi.id);
        QTRY_VERIFY(find("memberChip_" + ravi.id));
        QCOMPARE(find("sectionLine")->property("text").toString(), QStringLiteral("2 selected"));
        // A chip tap takes the member out again.
        QVERIFY(find("memberChip_" + kiran.id));
        shoot("create-group");
        auto *chip = find("memberChip_" + kiran.id);
        // The point (32, 76) is in the chip's own coordinates and mapToScene turns it into window
        // coordinates. It has to stay inside the chip's tappable area if the chip's layout
        // changes.
        QTest::mouseClick(m_app.view.get(), Qt::LeftButton, {}, chip->mapToScene(QPointF(32, 76)).toPoint());
        QTRY_VERIFY(!find("memberChip_" + kiran.id));
        QVERIFY(find("createButton")->isEnabled());
        QVERIFY(find("createFab")->isVisible());

        click("createButton");
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("ChatScreen"));
        const auto body = m_app.fake.lastRequest("POST", "/groups")->object();
        QCOMPARE(body.value("name").toString(), QStringLiteral("Weekend Trip"));
        // Kiran was ticked and then removed by the chip, so Ravi is the only id sent.
        QCOMPARE(body.value("member_uuids").toArray(), QJsonArray{ravi.id});
        const QVariantMap extras = routerProvider().pages().last().extras;
        QCOMPARE(extras.value("name").toString(), QStringLiteral("Weekend Trip"));
        QCOMPARE(extras.value("isGroup").toBool(), true);
        // The new-group page is gone from the stack.
        QCOMPARE(routerProvider().depth(), 2);
        routerProvider().go("/home");
    }

    // Uses the round button, where the previous test used the other one, and checks that the
    // service's text appears and the page stays open with creation enabled again.
    void aFailedCreationIsShown()
    {
        m_app.fake.overrideRoute("POST", "/groups", Override::json(422, FakeService::failBody("Too many groups today.")).once());
        async::spawn(routerProvider().push("/groups/create"), "test");
        QTRY_VERIFY(find("contactRow_" + meera.id));
        find("subjectField")->forceActiveFocus();
        type("Book Club");
        click("contactRow_" + meera.id);
        click("createFab");
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Too many groups today."));
        QCOMPARE(routerProvider().screen(), QStringLiteral("CreateGroupScreen"));
        QVERIFY(find("createButton")->isEnabled());
        routerProvider().go("/home");
    }

    // The user created the group and so sees the owner's controls. The test adds Meera through the
    // sheet, looks at the leave dialog in the dark theme and then leaves.
    void anAdminAddsAMemberAndLeaves()
    {
        m_app.fake.state().conversations.insert("g1", FakeConversation{.id = "g1",
                                                                       .type = "group",
                                                                       .name = "Design Team",
                                                                       .description = "Mockups and reviews",
                                                                       .members = {me.id, ravi.id, kiran.id},
                                                                       .createdBy = me.id});
        async::spawn(routerProvider().push(Routes::groupInfoPath("g1")), "test");
        QTRY_VERIFY(find("memberRow_" + ravi.id));
        QCOMPARE(find("groupName")->property("text").toString(), QStringLiteral("Design Team"));
        QCOMPARE(find("membersHeader")->property("text").toString(), QStringLiteral("3 MEMBERS"));
        auto *own = find("memberRow_" + me.id);
        QVERIFY(findItem(own, "youLabel")->isVisible());
        QVERIFY(!findItem(own, "memberMenu")->isVisible());
        QCOMPARE(findItem(own, "roleBadge")->property("text").toString(), QStringLiteral("OWNER"));
        QVERIFY(findItem(find("memberRow_" + ravi.id), "memberMenu")->isVisible());
        QVERIFY(find("editGroupButton")->isVisible());
        shoot("group-info-admin");

        click("addMembersButton");
        // An item can exist before it is shown, so both are asked for; the first half also keeps
        // the second from using a null pointer.
        QTRY_VERIFY(find("candidate_" + meera.id) && find("candidate_" + meera.id)->isVisible());
        // Members already in the group are not offered.
        QVERIFY(!find("candidate_" + ravi.id));
        QVERIFY(!find("candidate_" + kiran.id));
        click("candidate_" + meera.id);
        shoot("group-add-members");
        click("addPickedButton");
        QTRY_VERIFY(find("memberRow_" + meera.id));
        QCOMPARE(m_app.fake.lastRequest("POST", "/groups/:id/members")->object(),
                 (QJsonObject{{"member_uuids", QJsonArray{meera.id}}}));
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("1 member(s) added!"));

        click("leaveButton");
        QTRY_VERIFY(find("confirmLeave") && find("confirmLeave")->isVisible());
        // In the dark theme the title sits on the dialog's own surface, no band of its own.
        themeProvider().select(ThemeNotifier::Mode::Dark);
        // Without animation the colours change at once, so the shots below do not catch a half-way
        // shade.
        noluThemeProvider().setAnimationDuration(0);
        // The dialog is looked up as a QObject by its object name; the item that can be seen and
        // measured is its header.
        auto *dialog = find("groupInfoScreen")->findChild<QObject *>("leaveDialog");
        QVERIFY(dialog);
        auto *title = qvariant_cast<QQuickItem *>(dialog->property("header"));
        QVERIFY(title && title->isVisible());
        // The theme has been drawn: two frames alike.
        QImage shot = m_app.view->grabWindow();
        // The lambda runs again on every try, grabbing a frame and comparing it with the one
        // before, then keeping the new one. It succeeds when two frames in a row are equal and
        // gives up after 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage next = m_app.view->grabWindow();
                const bool still = next == shot;
                shot = next;
                return still;
            }(),
            5000);
        // Takes one pixel 40 units from the title's right edge at half its height. For a title of
        // 300 by 60 that is the point (260, 30).
        const QColor band = shot.pixelColor(title->mapToScene(QPointF(title->width() - 40, title->height() / 2)).toPoint());
        // Must be read while the dark theme is still selected, because the colour belongs to the
        // current theme.
        const QColor surface = noluThemeProvider().property("tCard").value<QColor>();
        // The light theme returns before the comparison, so a failure there does not leave later
        // tests in the dark one.
        themeProvider().select(ThemeNotifier::Mode::Light);
        // Adds up the differences of the three channels and allows 12 in total. Channels 30, 30,
        // 30 against 33, 34, 32 give 3 + 4 + 2 = 9 and pass.
        QVERIFY2(qAbs(band.red() - surface.red()) + qAbs(band.green() - surface.green()) + qAbs(band.blue() - surface.blue()) <= 12,
                 qPrintable(band.name() + QStringLiteral(" on ") + surface.name()));
        click("confirmLeave");
        // Leaving closes the information page and brings back home by itself, so this test needs
        // no go call at the end.
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
        QVERIFY(!m_app.fake.state().conversations.value("g1").members.contains(me.id));
    }

    // Picking a photo keeps the name typed in the sheet; Save sends both.
    void editSheetSavesTheTypedNameWithThePickedPhoto()
    {
        m_app.fake.state().conversations.insert("g3", FakeConversation{.id = "g3",
                                                                       .type = "group",
                                                                       .name = "Runners",
                                                                       .members = {me.id, ravi.id},
                                                                       .createdBy = me.id});
        async::spawn(routerProvider().push(Routes::groupInfoPath("g3")), "test");
        QTRY_VERIFY(find("memberRow_" + ravi.id));
        click("editGroupButton");
        auto *nameField = find("groupNameField");
        QTRY_VERIFY(nameField && nameField->isVisible());
        // Waits for the sheet to fill in the current name before touching the field, so that the
        // filling cannot overwrite what is typed next.
        QTRY_COMPARE(nameField->property("text").toString(), QStringLiteral("Runners"));
        nameField->forceActiveFocus();
        // Cleared first, because typing would otherwise add to "Runners" instead of replacing it.
        nameField->setProperty("text", QString());
        type("Morning Runners");
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The answer has to be ready before the button is clicked, as the fake picker gives back
        // what it holds at that moment.
        m_picker->answer = ImagePicker::storeScaled(image, PickOptions{});
        click("changePhotoButton");
        QTRY_VERIFY(find("pickedGroupPhoto")->isVisible());
        // The log is shared by the whole class; zero holds because no earlier test here uploads a
        // photo.
        QCOMPARE(m_app.fake.requestCount("POST", "/groups/:id/avatar"), 0);
        // The sheet stays open with what was typed.
        QVERIFY(nameField->isVisible());
        QCOMPARE(nameField->property("text").toString(), QStringLiteral("Morning Runners"));

        click("saveGroupButton");
        // The sheet closes once the save has succeeded, so the service's state can be checked
        // directly afterwards.
        QTRY_VERIFY(!nameField->isVisible());
        QCOMPARE(m_app.fake.state().conversations.value("g3").name, QStringLiteral("Morning Runners"));
        QVERIFY(!m_app.fake.state().conversations.value("g3").avatar.isEmpty());
        QTRY_COMPARE(find("groupName")->property("text").toString(), QStringLiteral("Morning Runners"));
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Group photo updated"));
        // The picker is shared too, so its photo is taken away before the next test.
        m_picker->answer.reset();
        routerProvider().go("/home");
    }

    // Ravi created this group, which leaves the user a plain member. The admin buttons still exist
    // but are hidden, so the checks are on visibility and not on absence; leaving remains
    // possible.
    void aMemberSeesNoAdminControls()
    {
        m_app.fake.state().conversations.insert("g2", FakeConversation{.id = "g2",
                                                                       .type = "group",
                                                                       .name = "Family",
                                                                       .members = {ravi.id, me.id, kiran.id},
                                                                       .createdBy = ravi.id});
        async::spawn(routerProvider().push(Routes::groupInfoPath("g2")), "test");
        QTRY_VERIFY(find("memberRow_" + kiran.id));
        QVERIFY(!find("addMembersButton")->isVisible());
        QVERIFY(!find("editGroupButton")->isVisible());
        QVERIFY(!findItem(find("memberRow_" + kiran.id), "memberMenu")->isVisible());
        QVERIFY(find("leaveButton")->isVisible());
        shoot("group-info-member");
        routerProvider().go("/home");
    }

    // Stands last because the slots run in the order they are declared, so it reports QML problems
    // from all the screens opened above.
    void noQmlWarnings()
    {
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestGroupScreens)
#include "tst_groupscreens.moc"
