// Privacy and notification settings, linked devices, change of e-mail and of
// password, against the fake service: a refused privacy change reverts, two
// quick changes of one key land in order, a device without an id is never
// sent, the code boxes' distribution, a verification never doubled, and no
// password or code in any log line.

#include "people/PeopleFixture.h"

#include "core/storage/SettingsStore.h"
#include "features/settings/ui/account/ChangeEmailController.h"
#include "features/settings/ui/account/ChangePasswordController.h"
#include "features/settings/ui/account/CodeBoxes.h"
#include "features/settings/ui/devices/LinkedDevices.h"
#include "features/settings/ui/privacy/NotificationSettings.h"
#include "features/settings/ui/privacy/PrivacySettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace nolu;
using namespace nolu::test;

namespace {
// Tests the account settings at two levels: pure functions and controllers called directly, then
// the same features as pages in a router window. init builds a new PeopleFixture for each test and
// data row, so a change made in one fake service does not reach the next. A controller's change
// goes over HTTP to f->fake, and the tests look at both ends: its properties or the snack bar, and
// the service's state or request log. The log lines gathered here last for the whole process, so a
// test that scans them clears them first.
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}
// The handler that was installed before recordLog, kept so that messages still reach it.
QtMessageHandler previousHandler = nullptr;
// Keeps the text for the later scans and then passes the message on, so the normal test output is
// not lost.
void recordLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logLines() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}
QStringList boxes(const QString &a, const QString &b, const QString &c, const QString &d) { return {a, b, c, d}; }
} // namespace

class TestAccountSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<PeopleFixture> f;
    // Destroyed before the fixture in cleanup, because its pages use the fixture's service.
    std::unique_ptr<QQuickView> view;
    QTemporaryDir home;

    // Sets the route first and then shows the window. The push is spawned and not awaited, as its
    // result is not needed here. The page is polled until its name is the expected one, since the
    // router may first show another.
    QQuickItem *openRoute(const QString &route, const QString &screen)
    {
        routerProvider().go("/home");
        async::spawn(routerProvider().push(route), "test");
        QString error;
        view = showRouterWindow(error);
        if (!view)
            qWarning() << error;
        QQuickItem *page = nullptr;
        // The caller checks the page returned.
        (void)QTest::qWaitFor([&] { return (page = currentPage(*view)) && page->property("name").toString() == screen; });
        return page;
    }
    // Adds a link session and approves it as the fixture's user, which leaves a signed-in desktop
    // in the service. The session must be inserted first, because the approval finds it by its id.
    // The id is returned so that a test can look up the token or revoke the device.
    QString linkDesktop(const QString &name, const QString &platform)
    {
        LinkSession session;
        session.id = fake::newId();
        session.createdMs = f->fake.nowMs();
        f->fake.state().links.insert(session.id, session);
        f->fake.approveLink(session.id, f->me.id, name, platform);
        return session.id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlProblemWatch::install();
        // Installed once for the whole run; the previous handler is kept for forwarding.
        previousHandler = qInstallMessageHandler(recordLog);
        // Every category on, so the scan sees what the API client would log.
        QLoggingCategory::setFilterRules(QStringLiteral("nolu.*=true"));
        // Set before init builds the first fixture, so paths taken from HOME lead into the
        // temporary folder.
        qputenv("HOME", home.path().toUtf8());
    }
    void init() { f = std::make_unique<PeopleFixture>(false); }
    void cleanup()
    {
        // The window goes before the fixture, and the QML check comes last so that warnings raised
        // during teardown count too.
        view.reset();
        f.reset();
        verifyNoQmlProblems();
    }

    // ---- code boxes ----

    void codeBoxes_data()
    {
        // A row gives the four boxes, the edited box and its new text, then the expected result. A
        // focus of -1 means that no box is asked to take the focus.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("complete");
        QTest::newRow("first digit moves on") << boxes("", "", "", "") << 0 << "1" << boxes("1", "", "", "") << 1 << false;
        QTest::newRow("third digit moves on") << boxes("1", "2", "", "") << 2 << "3" << boxes("1", "2", "3", "") << 3 << false;
        QTest::newRow("fourth digit completes") << boxes("1", "2", "3", "") << 3 << "4" << boxes("1", "2", "3", "4") << -1 << true;
        // Emptying box 1 clears it and moves back to box 0, so repeated deletes walk to the start.
        QTest::newRow("delete moves back") << boxes("1", "2", "", "") << 1 << "" << boxes("1", "", "", "") << 0 << false;
        // There is no box before the first, so the focus is -1 and not a negative step.
        QTest::newRow("delete in first box stays") << boxes("1", "", "", "") << 0 << "" << boxes("", "", "", "") << -1 << false;
        // The text "78" is the old 7 with an 8 typed after it. No box follows, so the 7 stays, the
        // 8 is dropped and the focus remains on box 3.
        QTest::newRow("overflow in last box keeps first digit") << boxes("", "", "", "7") << 3 << "78" << boxes("", "", "", "7") << 3 << false;
        // The 5 goes into box 1 and the 6 into box 2, so box 3 is next.
        QTest::newRow("two digits spread") << boxes("", "", "", "") << 1 << "56" << boxes("", "5", "6", "") << 3 << false;
        QTest::newRow("long paste into box 0") << boxes("", "", "", "") << 0 << "123456" << boxes("1", "2", "3", "4") << -1 << true;
        // Filling starts at the edited box: 3 and 4 land in boxes 2 and 3, 5 and 6 have no place,
        // and the 9 and 8 before them stay.
        QTest::newRow("paste into box 2 drops the rest") << boxes("9", "8", "", "") << 2 << "3456" << boxes("9", "8", "3", "4") << -1 << true;
        // The dash is removed before the digits are spread, so it takes up no box and the focus
        // goes to box 2.
        QTest::newRow("separators dropped") << boxes("", "", "", "") << 0 << "1-2" << boxes("1", "2", "", "") << 2 << false;
    }
    void codeBoxes()
    {
        QFETCH(QStringList, before);
        QFETCH(int, index);
        QFETCH(QString, text);
        const auto out = codeboxes::edit(before, index, text);
        // QTEST compares with the named column of the current data row.
        QTEST(out.boxes, "after");
        QTEST(out.focus, "focus");
        QTEST(out.complete, "complete");
    }

    void pasteDistribution_data()
    {
        // Unlike an edit, a paste has no box index: it fills from box 0 and replaces the whole
        // row.
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("complete");
        QTest::newRow("separators") << "12-34" << boxes("1", "2", "3", "4") << -1 << true;
        QTest::newRow("more than four") << "code 987654" << boxes("9", "8", "7", "6") << -1 << true;
        // The 4 replaces the 5 that was there, and boxes 2 and 3 are emptied; the focus goes to
        // the first empty box.
        QTest::newRow("two digits empty the rest") << "4 2" << boxes("4", "2", "", "") << 2 << false;
        // Text without digits must not wipe what was typed: the 5 stays and the focus does not
        // move.
        QTest::newRow("no digits changes nothing") << "abc" << boxes("5", "", "", "") << -1 << false;
    }
    void pasteDistribution()
    {
        QFETCH(QString, clipboard);
        // The row starts with a 5, so replacing and keeping it give different results.
        const auto out = codeboxes::paste(boxes("5", "", "", ""), clipboard);
        QTEST(out.boxes, "after");
        QTEST(out.focus, "focus");
        QTEST(out.complete, "complete");
    }

    // ---- checks ----

    void addressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        // clang-format off: one case a line
        QTest::newRow("spaces around") << "  new@mail.example  "
                                       << "";
        QTest::newRow("several dots") << "a@b.c.d"
                                      << "";
        // Trimming leaves nothing here, so the message is the one for a missing address and not
        // the one for a bad form.
        QTest::newRow("empty") << "   " << ChangeEmailController::kEmailRequired;
        QTest::newRow("no dot after @") << "a@example" << ChangeEmailController::kEmailInvalid;
        // A dot after the first @ is not enough; the part between that @ and the dot may not hold
        // another one.
        QTest::newRow("second @ before the dot") << "a@b@c.d" << ChangeEmailController::kEmailInvalid;
        // clang-format on
    }
    void addressCheck()
    {
        QFETCH(QString, address);
        // An empty expected message means that the address is accepted.
        QTEST(ChangeEmailController::checkAddress(address), "message");
    }

    void passwordChecks_data()
    {
        // The messages are listed in the order current, next, confirm, with an empty one where the
        // field passes.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QStringList>("messages");
        const QString cur = ChangePasswordController::kEnterCurrent, shortPw = ChangePasswordController::kTooShort,
                      mismatch = ChangePasswordController::kMismatch;
        // clang-format off: one case a line
        QTest::newRow("eight accepted") << "old"
                                        << "abcdefgh"
                                        << "abcdefgh" << QStringList{"", "", ""};
        // Seven characters is one short of the accepted eight; the matching confirmation gets no
        // message of its own.
        QTest::newRow("seven refused") << "old"
                                       << "abcdefg"
                                       << "abcdefg" << QStringList{"", shortPw, ""};
        // The two differ just in the case of the first letter, which is enough for a mismatch.
        QTest::newRow("case differs") << "old"
                                      << "Abcdefgh"
                                      << "abcdefgh" << QStringList{"", "", mismatch};
        // The current password is not trimmed: a single space counts as entered, and the service
        // judges it.
        QTest::newRow("blank current counts") << " "
                                              << "abcdefgh"
                                              << "abcdefgh" << QStringList{"", "", ""};
        // The empty confirmation equals the empty new password, so no mismatch is added to the two
        // other messages.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "" << QStringList{cur, shortPw, ""};
        // clang-format on
    }
    void passwordChecks()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        const auto c = ChangePasswordController::check(current, next, confirm);
        QTEST((QStringList{c.current, c.next, c.confirm}), "messages");
    }

    // ---- privacy ----

    void privacyReading_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("receipts");
        // The values in the order last seen, photo, about, status. Status defaults to "contacts",
        // unlike the other three, and read receipts default to true.
        const QStringList defaults{"everyone", "everyone", "everyone", "contacts"};
        QTest::newRow("no data") << QByteArray(R"({"success":true})") << defaults << true;
        QTest::newRow("empty data") << QByteArray(R"({"success":true,"data":{}})") << defaults << true;
        // A value this client does not know is kept as it came and not replaced by the default.
        QTest::newRow("unknown value kept") << QByteArray(R"({"data":{"last_seen":"friends","read_receipts":false}})")
                                            << QStringList{"friends", "everyone", "everyone", "contacts"} << false;
        // last_seen is read before the number in profile_photo ends the reading. The later
        // "nobody" and the false are therefore not taken, and those fields keep their defaults.
        QTest::newRow("wrong kind stops the reading")
            << QByteArray(R"({"data":{"last_seen":"nobody","profile_photo":3,"about":"nobody","read_receipts":false}})")
            << QStringList{"nobody", "everyone", "everyone", "contacts"} << true;
    }
    void privacyReading()
    {
        QFETCH(QByteArray, envelope);
        const auto v = PrivacyValues::fromEnvelope(QJsonDocument::fromJson(envelope).object());
        QTEST((QStringList{v.lastSeen, v.profilePhoto, v.about, v.status}), "values");
        QTEST(v.readReceipts, "receipts");
    }

    void refusedPrivacyChangeReverts()
    {
        // "contacts" is not the default for last_seen, so a revert to the default would not pass
        // for a revert to the loaded value.
        f->fake.user(f->me.id)->privacy = QJsonObject{{"last_seen", "contacts"}};
        PrivacyController ctl;
        async::waitFor(ctl.loadTask());
        QCOMPARE(ctl.lastSeen(), QString("contacts"));
        // Applies to one request, so the read receipts change further down succeeds.
        f->fake.overrideRoute("PATCH", "/settings/privacy", Override::json(500, FakeService::failBody("down")).once());
        // Created before the change, so a quick answer's signal cannot be missed.
        QSignalSpy settled(&ctl, &PrivacyController::settled);
        ctl.choose("last_seen", "nobody");
        QCOMPARE(ctl.lastSeen(), QString("nobody")); // shown at once
        QVERIFY(settled.wait());
        // Once the refusal has arrived, the value shown is again the one loaded from the service.
        QCOMPARE(ctl.lastSeen(), QString("contacts"));
        QCOMPARE(snackBarHostProvider().message(), PrivacyController::kSaveFailed);

        // The body is the one key.
        ctl.setReadReceipts(false);
        // Waits for another settled signal, the one that belongs to the read receipts change.
        QVERIFY(settled.wait());
        QCOMPARE(f->fake.lastRequest("PATCH", "/settings/privacy")->object(), (QJsonObject{{"read_receipts", false}}));
        QCOMPARE(ctl.readReceipts(), false);
    }

    void quickChangesOfOneKeyLandInOrder()
    {
        PrivacyController ctl;
        async::waitFor(ctl.loadTask());
        // The first answer comes late: unserialised, it would land after the second.
        f->fake.overrideRoute("PATCH", "/settings/privacy", Override::delayed(300).once());
        QSignalSpy settled(&ctl, &PrivacyController::settled);
        ctl.choose("status", "nobody");
        ctl.choose("status", "everyone");
        // One signal stands for the whole queue: the checks below expect that both changes have
        // been sent and answered when it comes.
        QVERIFY(settled.wait());
        QCOMPARE(f->fake.user(f->me.id)->privacy.value("status").toString(), QString("everyone"));
        // Two requests show that the first change was sent as well, not merged into the second.
        QCOMPARE(f->fake.requestCount("PATCH", "/settings/privacy"), 2);
        QCOMPARE(ctl.status(), QString("everyone"));
    }

    void notificationSwitchesPersist()
    {
        // Drops the store held in memory, so the controller starts by reading the file.
        SettingsStore::resetForTests();
        {
            NotificationSettingsController ctl;
            ctl.load();
            // With nothing stored, the switches read as on.
            for (const QString &key : NotificationSettingsController::keys())
                QVERIFY(ctl.value(key));
            ctl.setValue("notif_sound", false);
        }
        // Drops the store once more, after the first controller is gone, so that the value below
        // has to come from disk.
        SettingsStore::resetForTests();
        NotificationSettingsController again;
        again.load();
        QCOMPARE(again.value("notif_sound"), false);
        QCOMPARE(again.value("notif_preview"), true);
        // The settings outlast this test, and the notifications page test expects this switch to
        // start as on.
        SettingsStore::obtain()->remove("notif_sound");
    }

    // ---- devices ----

    void deviceParsing()
    {
        const auto parse = [](const char *text) {
            return LinkedDevicesController::parse(QJsonDocument::fromJson(text).object());
        };
        // An answer without "data" gives no list at all, while the empty data below gives a list
        // with no devices; a caller can tell the two apart.
        QVERIFY(!parse(R"({"success":true})"));
        QCOMPARE(parse(R"({"data":{}})")->size(), 0);
        // The first device has no name, a numeric id and a time in seconds. The second has no id
        // and an empty time.
        const auto list = *parse(R"({"data":{"devices":[{"platform":"Windows 11","last_active":1700000000,"id":7},
                                                         {"device_name":"Mac","platform":"macOS","last_active":""}]}})");
        QCOMPARE(list.size(), 2);
        // The name is made up from the platform when the service sends none.
        QCOMPARE(list[0].name, QString("Windows Desktop"));
        QVERIFY2(list[0].subtitle.startsWith(QString("Windows 11 \u00B7 Last active: ")), qPrintable(list[0].subtitle));
        // The raw seconds must not reach the screen; they are turned into words.
        QVERIFY2(!list[0].subtitle.contains("1700000000"), qPrintable(list[0].subtitle));
        QCOMPARE(list[0].id, QString("7"));
        QVERIFY(list[0].desktop);
        QVERIFY(!list[0].current);
        // With no usable time, "Active Session" takes the place of "Last active".
        QCOMPARE(list[1].subtitle, QString("macOS \u00B7 Active Session"));
        QVERIFY(!list[1].desktop);
        // A number among the devices, or an object in place of the list, throws; it is not
        // mistaken for an account without devices.
        QVERIFY_THROWS_EXCEPTION(FormatError, parse(R"({"data":{"devices":[1]}})"));
        QVERIFY_THROWS_EXCEPTION(FormatError, parse(R"({"data":{"devices":{}}})"));
    }

    // "Last active" relative to now, whatever form the service sends the time in.
    void lastActiveIsRelative_data()
    {
        // Holds raw JSON with its quotes, so that one column can carry both numbers and strings.
        QTest::addColumn<QString>("lastActive"); // JSON
        QTest::addColumn<QString>("shown");
        // A fixed time, repeated in the test function; the two must stay equal or the expected
        // ages no longer fit.
        const QDateTime now = QDateTime::fromString("2025-03-10T12:00:00Z", Qt::ISODate);
        // clang-format off: one case a line
        QTest::newRow("ISO, seconds ago") << R"("2025-03-10T11:59:30Z")"
                                          << "Last active: just now";
        // 11:55 is five minutes before 12:00 if read as UTC. Read as local time one hour ahead of
        // UTC, it would come out as 65 minutes.
        QTest::newRow("ISO without a zone is UTC") << R"("2025-03-10 11:55:00")"
                                                   << "Last active: 5 minutes ago";
        // This row is in milliseconds and the next in seconds, both as bare numbers, so the unit
        // has to be told from their size.
        QTest::newRow("milliseconds") << QString::number(now.addSecs(-3600).toMSecsSinceEpoch()) << "Last active: 1 hour ago";
        QTest::newRow("seconds") << QString::number(now.addSecs(-3 * 86400).toSecsSinceEpoch()) << "Last active: 3 days ago";
        // 120 seconds ago, with the milliseconds inside a string: digits in quotes are read like a
        // number.
        QTest::newRow("digits as text") << QString("\"%1\"").arg(now.addSecs(-120).toMSecsSinceEpoch()) << "Last active: 2 minutes ago";
        // Five minutes in the future, as when the service's clock runs ahead, must not give a
        // negative age.
        QTest::newRow("a clock ahead") << R"("2025-03-10T12:05:00Z")"
                                       << "Last active: just now";
        // 67 days back, where the day and month are shown and no longer an age.
        QTest::newRow("weeks ago") << R"("2025-01-02T08:00:00Z")"
                                   << "Last active: 2 Jan";
        // Text that cannot be read as a time is shown as it came.
        QTest::newRow("not a time") << R"("yesterday-ish")"
                                    << "Last active: yesterday-ish";
        // clang-format on
    }
    void lastActiveIsRelative()
    {
        QFETCH(QString, lastActive);
        const QDateTime now = QDateTime::fromString("2025-03-10T12:00:00Z", Qt::ISODate);
        // The platform is empty, so the subtitle holds nothing but the part about the last
        // activity.
        const QByteArray text = R"({"device_name":"PC","platform":"","last_active":)" + lastActive.toUtf8() + "}";
        QTEST(LinkedDevice::fromJson(QJsonDocument::fromJson(text).object(), now).subtitle, "shown");
    }

    // What the service reports: this app's own session marked, ended ones left out.
    void devicesAreToldApart_data()
    {
        // The column holds one device as raw JSON; the test wraps it in an answer and checks
        // whether it survives the parsing.
        QTest::addColumn<QString>("device"); // JSON
        QTest::addColumn<bool>("listed");
        QTest::newRow("active") << R"({"id":"a","is_active":true,"status":"active"})" << true;
        QTest::newRow("not active") << R"({"id":"b","is_active":false})" << false;
        // An ended status is enough by itself, without is_active being sent.
        QTest::newRow("ended") << R"({"id":"c","status":"ended"})" << false;
        // The capital letter shows that the status is compared without regard to case.
        QTest::newRow("revoked") << R"({"id":"d","status":"Revoked"})" << false;
        QTest::newRow("ended at") << R"({"id":"e","ended_at":"2025-01-01T00:00:00Z"})" << false;
        // A null end time means not ended, so the mere presence of the key must not hide the
        // device.
        QTest::newRow("ended at null") << R"({"id":"f","ended_at":null})" << true;
    }
    void devicesAreToldApart()
    {
        QFETCH(QString, device);
        const QByteArray text = R"({"data":{"devices":[)" + device.toUtf8() + "]}}";
        const auto list = *LinkedDevicesController::parse(QJsonDocument::fromJson(text).object());
        QTEST(list.size() == 1, "listed");
    }

    void thisDeviceAndSignedOutDesktops()
    {
        // This client's session, a desktop still linked and one that signed out.
        LinkSession own;
        own.id = fake::newId();
        own.status = "approved";
        own.userId = f->me.id;
        // Built by hand and not by linkDesktop, so that the session carries the token this client
        // signs its requests with; the check for current below depends on it.
        own.token = f->me.token;
        own.deviceName = "Windows Desktop";
        own.platform = "windows";
        own.createdMs = f->fake.nowMs() - 2000;
        f->fake.state().links.insert(own.id, own);
        const QString office = linkDesktop("Office PC", "linux");
        const QString gone = linkDesktop("Old Laptop", "windows");
        // The token is read while the session is still linked, since revoking needs it.
        const QString goneToken = f->fake.linkSession(gone)->token;
        f->fake.revokeToken(goneToken); // what its "/auth/logout" does

        LinkedDevicesController ctl;
        async::waitFor(ctl.loadTask());
        // Three sessions were linked and one signed out, which leaves this client and the office
        // desktop.
        QCOMPARE(ctl.deviceList().size(), 2);
        QCOMPARE(ctl.deviceList()[0].id, own.id);
        QVERIFY(ctl.deviceList()[0].current);
        QCOMPARE(ctl.deviceList()[1].id, office);
        QVERIFY(!ctl.deviceList()[1].current);
        // The service was given "linux"; the list shows the name with its capital.
        QCOMPARE(ctl.deviceList()[1].platform, QString("Linux"));
        QVERIFY(ctl.deviceList()[1].subtitle.startsWith(QString("Linux \u00B7 Last active: just now")));
    }

    void devicesListAndLogout()
    {
        const QString other = linkDesktop("Office PC", "windows");
        LinkedDevicesController ctl;
        async::waitFor(ctl.loadTask());
        QCOMPARE(ctl.deviceList().size(), 1);
        QCOMPARE(ctl.deviceList()[0].name, QString("Office PC"));
        // Read before the logout, while the session can still be found by its id.
        const QString otherToken = f->fake.linkSession(other)->token;

        async::waitFor(ctl.revokeTask(other));
        QCOMPARE(snackBarHostProvider().message(), LinkedDevicesController::kLoggedOut);
        // The message alone proves little: the desktop's token must no longer belong to any user.
        QVERIFY(!f->fake.userForToken(otherToken));
        // The reload after a logout may still be running when the task ends, so the empty list is
        // waited for.
        QTRY_VERIFY(!ctl.loading() && ctl.deviceList().isEmpty());

        // A refusal keeps the list.
        linkDesktop("Home PC", "windows");
        async::waitFor(ctl.loadTask());
        async::waitFor(ctl.revokeTask("no-such-device"));
        QCOMPARE(snackBarHostProvider().message(), LinkedDevicesController::kLogoutFailed);
        // An unknown id is refused, and the desktop already listed must stay.
        QCOMPARE(ctl.deviceList().size(), 1);
    }

    void ownSessionCanBeLoggedOut()
    {
        // This client's own session, listed like any other.
        LinkSession own;
        // The space and the slash test the encoding: sent raw, the slash would split the id into
        // two path segments.
        own.id = "own session/1";
        own.status = "approved";
        own.userId = f->me.id;
        own.token = f->me.token;
        own.deviceName = "This PC";
        f->fake.state().links.insert(own.id, own);
        LinkedDevicesController ctl;
        async::waitFor(ctl.loadTask());
        async::waitFor(ctl.revokeTask(own.id));
        QCOMPARE(snackBarHostProvider().message(), LinkedDevicesController::kLoggedOut);
        // The id went out as one encoded segment.
        QVERIFY(f->fake.lastRequest("DELETE", "/auth/devices/*")->rawPath.endsWith("/auth/devices/own%20session%2F1"));
        // The client's own token has stopped working too, so this was a real logout and not just a
        // row removed from the list.
        QVERIFY(!f->fake.userForToken(f->me.token));
    }

    void deviceWithoutIdIsNeverSent()
    {
        LinkedDevicesController ctl;
        // Requests logged earlier are dropped, so the counts below belong to this call alone.
        f->fake.clearLog();
        async::waitFor(ctl.revokeTask(QString()));
        QCOMPARE(snackBarHostProvider().message(), LinkedDevicesController::kLogoutFailed);
        // No request at all went out, so the failure message came from the controller itself.
        QCOMPARE(f->fake.requestCount("DELETE", "*"), 0);
        QCOMPARE(f->fake.requestCount("DELETE", "/auth/devices/*"), 0);
    }

    // ---- e-mail and password ----

    void emailChangeFlow()
    {
        // The scan at the end should see this flow's lines and no earlier ones.
        logLines().clear();
        ChangeEmailController ctl;
        ctl.setAddress("  new@mail.example ");
        ctl.requestOtp();
        // The second step appears only once the service has answered the request for a code.
        QTRY_COMPARE(ctl.step(), 2);
        QCOMPARE(ctl.cooldown(), 60);
        // The spaces around the address are gone from what was sent.
        QCOMPARE(f->fake.lastRequest("POST", "/users/me/change-email/request")->object().value("new_email").toString(),
                 QString("new@mail.example"));

        // Wrong code: the error shows, the digits stay.
        for (int i = 0; i < 4; ++i)
            ctl.boxEdited(i, QString::number(9 - i));
        // The loop typed 9, 8, 7 and 6. The fourth digit starts the verification without a button,
        // so the test just waits for its answer.
        QTRY_VERIFY(!ctl.loading() && !ctl.errorText().isEmpty());
        QVERIFY2(ctl.errorText().contains("Invalid verification code."), qPrintable(ctl.errorText()));
        QVERIFY(!ctl.errorText().contains("Exception: "));
        QCOMPARE(ctl.otpValue(), QString("9876"));

        // A code completed by typing while a verification runs starts no second one.
        f->fake.clearLog();
        // Holds the first verification open for 300 ms, long enough to edit the boxes while it
        // runs.
        f->fake.overrideRoute("POST", "/users/me/change-email/verify", Override::delayed(300).once());
        QGuiApplication::clipboard()->setText("24-68");
        QSignalSpy done(&ctl, &ChangeEmailController::done);
        // "24-68" fills all four boxes with 2468 and starts the verification at once, which the
        // loading flag confirms.
        ctl.pasteOtp();
        QVERIFY(ctl.loading());
        // Emptying the last box and typing the 8 again completes 2468 a second time while the
        // first request is still out.
        ctl.boxEdited(3, "");
        ctl.boxEdited(3, "8");
        QVERIFY(done.wait());
        QCOMPARE(f->fake.requestCount("POST", "/users/me/change-email/verify"), 1);
        QCOMPARE(snackBarHostProvider().message(), ChangeEmailController::kUpdated);
        QCOMPARE(f->fake.user(f->me.id)->email, QString("new@mail.example"));

        // Looks for both the accepted code and the refused one.
        for (const QString &line : logLines())
            QVERIFY2(!line.contains("2468") && !line.contains("9876"), qPrintable(line));
    }

    void cooldownCountsDown()
    {
        ChangeEmailController ctl;
        // At 5 ms a tick, the 60 steps take about 0.3 seconds in place of a minute.
        ctl.setTickMs(5);
        ctl.setAddress("a@b.co");
        ctl.requestOtp();
        QTRY_COMPARE(ctl.step(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(ctl.cooldown(), 0, 3000);
        // Change address: step 1 again, the field and the boxes keep their text.
        ctl.changeAddress();
        QCOMPARE(ctl.step(), 1);
        QCOMPARE(ctl.address(), QString("a@b.co"));
    }

    void passwordChange()
    {
        logLines().clear();
        ChangePasswordController ctl;
        // clearFields tells the page to empty its inputs, so it may be sent on success but not on
        // a refusal.
        QSignalSpy cleared(&ctl, &ChangePasswordController::clearFields);
        async::waitFor(ctl.submitTask("wrong-secret-1", "N3w-Secret!x"));
        // A refusal by the service shows the service's own text.
        QCOMPARE(ctl.errorText(), QString("Current password is incorrect."));
        QCOMPARE(cleared.count(), 0);

        // Not an API refusal: the fixed text.
        f->fake.overrideRoute("POST", "/users/me/change-password", Override::raw(200, "<html>proxy</html>").once());
        // The status is 200 but the body is a web page and not JSON, so there is no service
        // message to show.
        async::waitFor(ctl.submitTask("password", "N3w-Secret!x"));
        QCOMPARE(ctl.errorText(), ChangePasswordController::kFailed);

        // The same submission now succeeds with the same current password, so the failed attempt
        // had changed nothing.
        async::waitFor(ctl.submitTask("password", "N3w-Secret!x"));
        QCOMPARE(ctl.successText(), ChangePasswordController::kChanged);
        QCOMPARE(ctl.errorText(), QString());
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(f->fake.user(f->me.id)->password, QString("N3w-Secret!x"));
        // Looks for parts of both the new password and the wrong one, so a shortened copy in a log
        // line would be found too.
        for (const QString &line : logLines())
            QVERIFY2(!line.contains("N3w-Secret") && !line.contains("wrong-secret"), qPrintable(line));
    }

    // ---- the screens as the app shows them ----

    void privacyScreen()
    {
        // Both values differ from their defaults, so seeing them on the page proves that they came
        // from the service.
        f->fake.user(f->me.id)->privacy = QJsonObject{{"status", "nobody"}, {"read_receipts", false}};
        QQuickItem *page = openRoute("/settings/privacy", "PrivacyScreen");
        QVERIFY(page);
        // The page's controller is reached through its property; before loading ends, the choices
        // may still show defaults.
        QTRY_VERIFY(!page->property("controller").value<QObject *>()->property("loading").toBool());
        QTRY_COMPARE(findItem(page, "choice_status")->property("currentText").toString(), QString("Nobody"));
        // The service holds no last_seen, so the default is shown.
        QCOMPARE(findItem(page, "choice_last_seen")->property("currentText").toString(), QString("Everyone"));
        QQuickItem *receipts = findItem(page, "readReceipts");
        QCOMPARE(receipts->property("checked").toBool(), false);
        QVERIFY(shootBothThemes(*view, "privacy"));
        // Refused: the switch goes back to what the service holds.
        f->fake.overrideRoute("PATCH", "/settings/privacy", Override::json(500, FakeService::failBody("down")).once());
        // In Qt Quick Controls, toggle() changes the state without emitting toggled, the signal
        // for a user's own change. Both are invoked here to act like a click.
        QMetaObject::invokeMethod(receipts, "toggle");
        QMetaObject::invokeMethod(receipts, "toggled");
        // The request is awaited first, so the checks below see the answer to it and not the state
        // before the click.
        QVERIFY(f->fake.waitForRequest("PATCH", "/settings/privacy"));
        QTRY_COMPARE(snackBarHostProvider().message(), PrivacyController::kSaveFailed);
        QTRY_COMPARE(receipts->property("checked").toBool(), false);
    }

    void notificationsScreen()
    {
        QQuickItem *page = openRoute("/settings/notifications", "NotificationsSettingsScreen");
        QVERIFY(page);
        QQuickItem *sound = nullptr;
        QTRY_VERIFY((sound = findItem(page, "switch_notif_sound")));
        QVERIFY(sound->property("checked").toBool());
        QMetaObject::invokeMethod(sound, "toggle");
        QMetaObject::invokeMethod(sound, "toggled");
        // The change is stored at once, with no separate save step.
        QCOMPARE(SettingsStore::obtain()->getBool("notif_sound"), std::optional<bool>(false));
        QVERIFY(shootBothThemes(*view, "notifications"));
        // The stored switch would otherwise still be off for later tests.
        SettingsStore::obtain()->remove("notif_sound");
    }

    // In the dark theme a switch reads as on or off: its edge stands out from
    // what it sits on in both states, and its track differs between them.
    void switchesReadOnAndOffInTheDarkTheme_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("name");
        QTest::newRow("privacy") << "/settings/privacy"
                                 << "PrivacyScreen"
                                 << "readReceipts";
        QTest::newRow("notifications") << "/settings/notifications"
                                       << "NotificationsSettingsScreen"
                                       << "switch_notif_messages";
    }
    void switchesReadOnAndOffInTheDarkTheme()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QString, name);
        QQuickItem *page = openRoute(route, screen);
        QVERIFY(page);
        QQuickItem *toggle = nullptr;
        QTRY_VERIFY((toggle = findItem(page, name)) && toggle->isVisible());
        QQuickItem *track = findItem(toggle, "switchTrack");
        QVERIFY(track);
        // Switched while the page is open, so its items have to follow the theme change.
        themeProvider().select(ThemeNotifier::Mode::Dark);
        // The WCAG contrast ratio: the lighter relative luminance plus 0.05, divided by the darker
        // plus 0.05. Equal colours give 1, and white on black gives 1.05 / 0.05 = 21.
        const auto contrast = [](const QColor &a, const QColor &b) {
            const auto luminance = [](const QColor &c) {
                const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
                return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
            };
            const double x = luminance(a), y = luminance(b);
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        // Indexed by the switch's state: 0 is off and 1 is on.
        QColor middle[2];
        for (const bool on : {true, false}) {
            toggle->setProperty("checked", on);
            // The switch's move and colour change are over: two frames alike.
            QImage shot = view->grabWindow();
            // Each poll grabs a frame, compares it with the last one and keeps it. After the loop,
            // shot is therefore the settled frame from which the pixels below are read.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QImage next = view->grabWindow();
                    const bool still = next == shot;
                    shot = next;
                    return still;
                }(),
                5000);
            // The middle of the track's left edge, not of the track. Scene coordinates serve
            // directly as image pixels, which holds at a device pixel ratio of 1.
            const QPointF centre = track->mapToScene(QPointF(0, track->height() / 2));
            // Three pixels left of the track lies the background; one pixel inside it lies the
            // edge.
            const QColor beside = shot.pixelColor(int(centre.x()) - 3, int(centre.y()));
            const QColor edge = shot.pixelColor(int(centre.x()) + 1, int(centre.y()));
            middle[on] = shot.pixelColor(int(centre.x() + track->width() / 2), int(centre.y()));
            // 3 to 1 is the WCAG minimum for the parts of a control. A failure names the switch,
            // its state and both colours.
            QVERIFY2(contrast(edge, beside) >= 3.0,
                     qPrintable(QStringLiteral("%1 %2: %3 on %4").arg(name, on ? "on" : "off", edge.name(), beside.name())));
        }
        // The middle of the track must differ just as clearly between on and off, not only its
        // edge.
        QVERIFY2(contrast(middle[true], middle[false]) >= 3.0,
                 qPrintable(middle[true].name() + QStringLiteral(" against ") + middle[false].name()));
        // The theme is shared by the whole process, so it is set back for the tests that follow.
        themeProvider().select(ThemeNotifier::Mode::Light);
    }

    void linkedDevicesScreen()
    {
        linkDesktop("Office PC", "Windows 11");
        QQuickItem *page = openRoute("/settings/linked-devices", "LinkedDevicesScreen");
        QVERIFY(page);
        QTRY_VERIFY(findItem(page, "device_0"));
        QCOMPARE(findItem(findItem(page, "device_0"), "deviceName")->property("text").toString(), QString("Office PC"));
        QVERIFY(shootBothThemes(*view, "linked-devices"));
        // Log out through the dialog's "Log Out".
        click(findItem(page, "logout_0"));
        QQuickItem *confirm = nullptr;
        // The dialog is searched for from the window's root, as it need not lie inside the page.
        QTRY_VERIFY((confirm = findItem(view->contentItem(), "confirmLogout")) && confirm->isVisible());
        click(confirm);
        QVERIFY(f->fake.waitForRequest("DELETE", "/auth/devices/:id"));
        QTRY_COMPARE(snackBarHostProvider().message(), LinkedDevicesController::kLoggedOut);
        // The one desktop is gone, so the reloaded list is empty and its card shows.
        QTRY_VERIFY(findItem(page, "emptyCard")->isVisible());
        // The scanner opens and its closing reloads.
        const int loads = f->fake.requestCount("GET", "/auth/devices");
        click(findItem(page, "linkDevice"));
        // The scanner must really have taken over before the pop; otherwise the pop would close
        // the device list itself.
        QTRY_VERIFY(currentPage(*view) && currentPage(*view)->property("name").toString() != "LinkedDevicesScreen");
        routerProvider().pop();
        // Closing the scanner must cause one load more than before, no fewer and no further ones.
        QTRY_COMPARE(f->fake.requestCount("GET", "/auth/devices"), loads + 1);
    }

    void changeEmailScreen()
    {
        QQuickItem *page = openRoute("/settings/change-email", "ChangeEmailScreen");
        QVERIFY(page);
        // Pressed with an empty address, which must give the message in the first step.
        click(findItem(page, "sendCode"));
        QTRY_COMPARE(findItem(page, "step1Error")->property("text").toString(), ChangeEmailController::kEmailRequired);
        QVERIFY(shootBothThemes(*view, "change-email"));
        findItem(page, "addressField")->setProperty("text", "new@mail.example");
        click(findItem(page, "sendCode"));
        QTRY_VERIFY(findItem(page, "step2")->isVisible());
        QCOMPARE(findItem(page, "cooldownText")->property("text").toString(), QString("Resend code in 60 s"));
        // Typing into the first box moves the focus to the second.
        QQuickItem *first = findItem(page, "codeBox_0");
        // Key events go to the item with active focus, so the first box needs it before the key is
        // sent to the window.
        first->forceActiveFocus();
        QTest::keyClick(view.get(), '2');
        QTRY_VERIFY(findItem(page, "codeBox_1")->hasActiveFocus());
        QVERIFY(shootBothThemes(*view, "change-email-code"));
    }

    void changePasswordScreen()
    {
        QQuickItem *page = openRoute("/settings/change-password", "ChangePasswordScreen");
        QVERIFY(page);
        // The object names contain the fields' labels, so a changed label changes what is looked
        // up here.
        findItem(page, "field_Current Password")->setProperty("text", "password");
        findItem(page, "field_New Password")->setProperty("text", "N3w-Secret!x");
        findItem(page, "field_Confirm New Password")->setProperty("text", "N3w-Secret!x");
        click(findItem(page, "submitPassword"));
        QTRY_VERIFY(findItem(page, "successBox")->isVisible());
        // The page empties its inputs after success, so the new password does not stay in the
        // field.
        QCOMPARE(findItem(page, "field_New Password")->property("text").toString(), QString());
        QVERIFY(shootBothThemes(*view, "change-password"));
    }
};

// The clipboard and the windows need a GUI application, which this macro sets up.
QTEST_MAIN(TestAccountSettings)
#include "tst_accountsettings.moc"
