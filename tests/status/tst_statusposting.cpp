// The status list and posting against the fake service: the own row and the
// others, the text composer's body, limit and counter, photo and video
// posts, and the viewers request's failure forms.

#include "core/media/FakeImagePicker.h"
#include "core/di/Container.h"
#include "status/StatusFixture.h"

#include "features/status/data/StatusApi.h"
#include "features/status/ui/StatusComposer.h"
#include "features/status/ui/StatusScreenController.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// The unit may be longer than one UTF-16 unit: 400 copies of an emoji held as a surrogate pair
// make a string of size 800.
QString repeat(const QString &unit, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}
} // namespace

// Each test that talks to the service builds its own StatusFixture, so service state does not
// carry over between tests. The snack bar host is reached through a global provider, so a message
// from an earlier test may still be there. Overrides marked once() answer a single request, after
// which the fake's normal route answers again.
class TestStatusPosting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listSplitsOwnRowAndOthers()
    {
        StatusFixture f;
        // The number is the status's age in minutes; the own one, 3 minutes old, is what
        // ownSubtitle() later shows as "3m ago".
        f.addStatus(f.ravi.id, QStringLiteral("Morning"), 30);
        f.addStatus(f.me.id, QStringLiteral("Mine"), 3);
        f.addStatus(f.meera.id, QStringLiteral("Hello"), 10);
        StatusScreenController screen(f.deps);
        // The controller reports loading from construction on, before any load was asked for, and
        // stops when the first load ends.
        QVERIFY(screen.loading());
        async::waitFor(screen.loadStatuses());
        QVERIFY(!screen.loading());
        QVERIFY(screen.ownHasStatuses());
        QVERIFY(screen.ownSubtitle().startsWith(QStringLiteral("3m ago \u2022 ")));
        const QVariantList others = screen.others();
        // Three users have statuses but only two rows are left, because the signed-in user's group
        // is taken out and shown through the own* properties instead.
        QCOMPARE(others.size(), 2);
        QCOMPARE(others[0].toMap().value("name").toString(), QStringLiteral("Ravi Kumar"));
        QCOMPARE(others[1].toMap().value("name").toString(), QStringLiteral("Meera Iyer"));
        QCOMPARE(others[0].toMap().value("allViewed").toBool(), false);

        // A failed load keeps the list; an own group without statuses asks for one.
        f.fake.overrideRoute("GET", "/statuses", Override::json(500, FakeService::failBody("boom")).once());
        // The 500 answer is used up by this load, so the next one needs its own override.
        async::waitFor(screen.loadStatuses());
        QCOMPARE(screen.others().size(), 2);
        // Both groups have empty status lists. The own group is told apart by its user id, which
        // matches the fixture's signed-in user.
        const QJsonArray groups{
            QJsonObject{{"user", QJsonObject{{"id", f.me.id}, {"display_name", "Asha Verma"}}}, {"statuses", QJsonArray{}}},
            QJsonObject{{"user", QJsonObject{{"id", f.ravi.id}, {"display_name", "Ravi Kumar"}}},
                        {"statuses", QJsonArray{}},
                        {"all_viewed", true}}};
        f.fake.overrideRoute("GET", "/statuses", Override::json(200, FakeService::okBody(groups)).once());
        async::waitFor(screen.loadStatuses());
        QVERIFY(!screen.ownHasStatuses());
        QCOMPARE(screen.ownSubtitle(), QStringLiteral("Tap to add status update"));
        // Another user's group stays in the list even with no statuses, and its subtitle then
        // counts "0 updates".
        QCOMPARE(screen.others().size(), 1);
        QCOMPARE(screen.others()[0].toMap().value("subtitle").toString(), QStringLiteral("0 updates"));
        QCOMPARE(screen.others()[0].toMap().value("allViewed").toBool(), true);
        StatusViewController viewer(f.deps);
        // Index -1 stands for the own row; rows of others count from 0. With no own statuses
        // openViewer returns false and there is nothing to play.
        QVERIFY(!screen.openViewer(&viewer, -1)); // the composer opens instead

        // One element of the wrong type fails the whole load.
        const QJsonArray bad{groups[1], QJsonObject{{"statuses", "none"}}};
        f.fake.overrideRoute("GET", "/statuses", Override::json(200, FakeService::okBody(bad)).once());
        async::waitFor(screen.loadStatuses());
        QCOMPARE(screen.others().size(), 1);
        QVERIFY(!screen.ownHasStatuses());
    }

    // A slow older load that ends after a newer one never replaces its list.
    void overtakenLoadIsDropped()
    {
        StatusFixture f;
        f.addStatus(f.ravi.id, QStringLiteral("Morning"), 30);
        StatusScreenController screen(f.deps);
        // The delayed answer names Meera while the fake's own state holds Ravi, so the name in the
        // list tells which of the two loads was applied.
        const QJsonArray old{QJsonObject{{"user", QJsonObject{{"id", f.meera.id}, {"display_name", "Meera Iyer"}}},
                                         {"statuses", QJsonArray{}}}};
        // The 400 ms delay makes the first request finish last, and once() leaves the second
        // request to the normal, quick route.
        f.fake.overrideRoute("GET", "/statuses", Override::json(200, FakeService::okBody(old)).after(400).once());
        auto slow = screen.loadStatuses();
        // The second load may start only after the first request has reached the service.
        // Otherwise the second could take the delayed override and the order would be reversed.
        QVERIFY(f.fake.waitForRequest("GET", "/statuses", 1, 3000));
        async::waitFor(screen.loadStatuses());
        QCOMPARE(screen.others().value(0).toMap().value("name").toString(), QStringLiteral("Ravi Kumar"));
        // The slow load has to run to its end before the list is checked again; checking earlier
        // would prove nothing about its late answer.
        async::waitFor(std::move(slow));
        QCOMPARE(screen.others().size(), 1);
        QCOMPARE(screen.others().value(0).toMap().value("name").toString(), QStringLiteral("Ravi Kumar"));
    }

    // The text is trimmed and sent under both content and text_content, and the gradient's colour
    // list goes out as a string under both bg_color and background. The body is compared byte for
    // byte, so the order of the keys counts as well.
    void textPostSendsTheGradientBody()
    {
        StatusFixture f;
        StatusScreenController screen(f.deps);
        StatusComposer composer;
        composer.setScreen(&screen);
        // The spy must exist before the post, since it records only signals sent after it was
        // made.
        QSignalSpy closed(&composer, &StatusComposer::closeRequested);
        composer.selectGradient(2);
        composer.setText(QStringLiteral("  Hello there \n"));
        async::waitFor(composer.postTask());
        const auto posted = f.fake.lastRequest("POST", "/statuses");
        QVERIFY(posted);
        QCOMPARE(posted->body, QByteArray("{\"type\":\"text\",\"content\":\"Hello there\",\"text_content\":\"Hello there\","
                                          "\"bg_color\":\"[\\\"#b71c1c\\\",\\\"#d81b60\\\"]\","
                                          "\"background\":\"[\\\"#b71c1c\\\",\\\"#d81b60\\\"]\"}"));
        QCOMPARE(closed.size(), 1);
        // The list reloads after the post.
        QVERIFY(f.fake.waitForRequest("GET", "/statuses"));
        // Polled, because the request reaching the service does not mean that its answer has been
        // applied to the screen yet.
        QTRY_COMPARE(screen.ownHasStatuses(), true);
    }

    void blankTextSendsNothing()
    {
        StatusFixture f;
        StatusScreenController screen(f.deps);
        StatusComposer composer;
        composer.setScreen(&screen);
        composer.setText(QStringLiteral(" \n\t "));
        async::waitFor(composer.postTask());
        // Text that is blank after trimming ends the task without leaving the composer in its
        // posting state.
        QVERIFY(!composer.posting());
        // Gives a request sent by mistake 50 ms to arrive; a count of 0 taken at once could miss
        // it.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount("POST", "/statuses"), 0);
    }

    // After a failure the user must be able to try again: the text stays, no close is requested
    // and posting is off again.
    void failedPostKeepsTheText()
    {
        StatusFixture f;
        StatusScreenController screen(f.deps);
        StatusComposer composer;
        composer.setScreen(&screen);
        QSignalSpy closed(&composer, &StatusComposer::closeRequested);
        QSignalSpy posting(&composer, &StatusComposer::postingChanged);
        f.fake.overrideRoute("POST", "/statuses", Override::json(500, FakeService::failBody("boom")).once());
        composer.setText(QStringLiteral("Keep me"));
        async::waitFor(composer.postTask());
        QCOMPARE(posting.size(), 2); // on, then off again
        QVERIFY(!composer.posting());
        QCOMPARE(composer.text(), QStringLiteral("Keep me"));
        QCOMPARE(closed.size(), 0);
        auto &snack = snackBarHostProvider();
        QVERIFY(snack.showing());
        QCOMPARE(snack.message(), QStringLiteral("Post failed: ApiException(500): boom"));
        QCOMPARE(snack.background(), QColor(0xFFEA0038U));
        // The list reloads only after a successful post, so a failed one sends no GET.
        QCOMPARE(f.fake.requestCount("GET", "/statuses"), 0);
    }

    // Two measures are at work. The text is cut at 700 graphemes, while the counter shows UTF-16
    // units and turns red above 650 of them. The counter can therefore pass 700 with nothing cut.
    // In the last row each family is three emoji of 2 units plus 2 joiners, 8 units in all, so
    // three families show 24 but count as 3 characters.
    void counterAndLimit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("keptGraphemes");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("red");
        const QString grin = QStringLiteral("\U0001F600");
        QTest::newRow("empty") << QString() << 0 << "0/700" << false;
        QTest::newRow("650") << repeat("a", 650) << 650 << "650/700" << false;
        QTest::newRow("651") << repeat("a", 651) << 651 << "651/700" << true;
        QTest::newRow("700") << repeat("a", 700) << 700 << "700/700" << true;
        QTest::newRow("701 cut") << repeat("a", 701) << 700 << "700/700" << true;
        // 400 graphemes are under the limit, so nothing is cut, yet at 2 units each the counter
        // reads 800.
        QTest::newRow("400 emoji") << repeat(grin, 400) << 400 << "800/700" << true;
        // The 400 emoji leave room for 300 letters, which makes 700 graphemes and 800 + 300 = 1100
        // units.
        QTest::newRow("emoji then letters cut") << repeat(grin, 400) + repeat("b", 400) << 700 << "1100/700" << true;
        // A family emoji is one character however many code points it holds.
        QTest::newRow("joined emoji") << repeat(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 3) << 3 << "24/700" << false;
    }
    void counterAndLimit()
    {
        QFETCH(QString, typed);
        QFETCH(int, keptGraphemes);
        QFETCH(QString, counter);
        QFETCH(bool, red);
        StatusComposer composer;
        // setText returns the text it kept, so a caller holding its own copy can be brought in
        // line after a cut.
        const QString kept = composer.setText(typed);
        QCOMPARE(kept, composer.text());
        // Cutting takes away only the end of the text, never anything in the middle.
        QVERIFY(typed.startsWith(kept));
        QCOMPARE(StatusComposer::graphemeCount(kept), keptGraphemes);
        QCOMPARE(composer.counterText(), counter);
        QCOMPARE(composer.counterRed(), red);
    }

    void composerSteps()
    {
        StatusComposer composer;
        QCOMPARE(composer.sizeLabel(), QStringLiteral("M"));
        QStringList sizes;
        QList<int> pixels;
        // Four steps lead from M through L, XL and S back to M, which shows that the sizes wrap
        // around. The pixel list is read in the same loop and must keep the same order.
        for (int i = 0; i < 4; ++i) {
            composer.nextSize();
            sizes << composer.sizeLabel();
            pixels << composer.fontSize();
        }
        QCOMPARE(sizes, (QStringList{"L", "XL", "S", "M"}));
        QCOMPARE(pixels, (QList<int>{32, 44, 18, 24}));
        // The list begins with the starting alignment, so its first and last entries being equal
        // shows that three steps complete the round.
        QList<int> aligns{composer.alignment()};
        for (int i = 0; i < 3; ++i) {
            composer.nextAlignment();
            aligns << composer.alignment();
        }
        QCOMPARE(aligns, (QList<int>{Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}));
        composer.selectGradient(12); // outside the table: kept
        QCOMPARE(composer.gradientIndex(), 0);
        // 11 is the last valid index of the twelve gradients, next to the refused 12 above.
        composer.selectGradient(11);
        QCOMPARE(composer.gradientTo(), QColor(0xFF00838FU));
    }

    // The file name decides nothing in the test itself; the video column picks the path through
    // the controller. The kind is what the upload must carry in its "type" part.
    void mediaPost_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("toast");
        // clang-format off: one case a line
        QTest::newRow("png") << "beach.png" << false << "image"
                             << "Status posted!";
        QTest::newRow("bmp") << "scan.bmp" << false << "image"
                             << "Status posted!";
        QTest::newRow("tiff") << "scan.tiff" << false << "image"
                              << "Status posted!";
        QTest::newRow("mp4") << "clip.mp4" << true << "video"
                             << "Video status posted!";
        QTest::newRow("wmv") << "clip.wmv" << true << "video"
                             << "Video status posted!";
        // clang-format on
    }
    void mediaPost()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, video);
        QFETCH(QString, kind);
        QFETCH(QString, toast);
        StatusFixture f;
        StatusScreenController screen(f.deps);
        // The fake file dialog answers with this path. Only the video case opens the dialog; the
        // image case hands the same path straight to the upload.
        f.selector.openAnswer = f.file(fileName);
        if (video)
            async::waitFor(screen.pickAndPostVideo());
        else
            async::waitFor(screen.uploadImageStatus(*f.selector.openAnswer));
        const auto upload = f.fake.lastRequest("POST", "/media");
        QVERIFY(upload);
        QCOMPARE(upload->part("file")->fileName, fileName);
        QCOMPARE(QString::fromUtf8(upload->part("type")->data), kind);
        // The fixture is new and one file was uploaded, so the first key is the id the service
        // gave to this upload.
        const QString mediaId = f.fake.state().media.keys().value(0);
        const auto posted = f.fake.lastRequest("POST", "/statuses");
        QVERIFY(posted);
        // Only a video sends media_type. A photo's body holds nothing but the id, which fits the
        // reader: it takes media without a type for a photo.
        const QByteArray expected = video ? "{\"media_id\":\"" + mediaId.toUtf8() + "\",\"media_type\":\"video\"}"
                                          : "{\"media_id\":\"" + mediaId.toUtf8() + "\"}";
        QCOMPARE(posted->body, expected);
        QCOMPARE(snackBarHostProvider().message(), toast);
        QVERIFY(f.fake.waitForRequest("GET", "/statuses"));
        if (video) {
            QCOMPARE(f.selector.calls.size(), 1);
            // The dialog's first filter has to offer wmv, or such a file could not be picked
            // although the upload takes it.
            QVERIFY(f.selector.calls[0].acceptedTypes[0].extensions.contains("wmv"));
        }
    }

    // "Camera status" where no camera takes a picture says so and posts nothing.
    void cameraStatusWithoutACameraSaysSo()
    {
        StatusFixture f;
        auto picker = std::make_unique<FakeImagePicker>();
        // The container takes ownership of the picker, so this plain pointer is kept to look at it
        // later. It may be used only until the override is reset.
        FakeImagePicker *fake = picker.get();
        Container::instance().override<ImagePicker>(std::move(picker));
        StatusScreenController screen(f.deps);
        // Clears a message left by an earlier test, so that the one seen below comes from this
        // call.
        snackBarHostProvider().hideCurrent();
        screen.cameraStatus();
        // cameraStatus() gives nothing to wait on here, so the message is polled for.
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Camera unavailable"));
        QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));
        // The picker was not even asked for a picture: availability is decided before it is
        // called.
        QVERIFY(fake->sources.isEmpty());
        QVERIFY(!f.fake.lastRequest("POST", "/media"));
        // Takes the fake out again so that later tests do not get it. This must come after the
        // last use of the raw pointer.
        Container::instance().reset<ImagePicker>();
    }

    void mediaPostWithoutIdOrWithFailure()
    {
        StatusFixture f;
        StatusScreenController screen(f.deps);
        const QString path = f.file(QStringLiteral("beach.jpg"));
        // The upload itself succeeds with status 200, but its data object is empty, so there is no
        // id to post a status with.
        f.fake.overrideRoute("POST", "/media", Override::json(200, FakeService::okBody(QJsonObject{})).once());
        async::waitFor(screen.uploadImageStatus(path));
        QCOMPARE(f.fake.requestCount("POST", "/statuses"), 0);
        // No media id: nothing was posted, and the user is told so.
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Upload failed: ") + StatusScreenController::kNoMediaId);
        QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));

        f.fake.overrideRoute("POST", "/media", Override::json(413, FakeService::failBody("Too large")).once());
        // The path still ends in .jpg, which does not matter here: the service refuses the upload,
        // and no status may be posted after that.
        async::waitFor(screen.uploadVideoStatus(path));
        QCOMPARE(f.fake.requestCount("POST", "/statuses"), 0);
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Upload failed: ApiException(413): Too large"));
        QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));

        // A cancelled dialog posts nothing.
        f.selector.openAnswer.reset();
        async::waitFor(screen.pickAndPostVideo());
        // The count covers the whole test: the two failed uploads above make 2, so the cancelled
        // dialog added none.
        QCOMPARE(f.fake.requestCount("POST", "/media"), 2);
    }

    // Separates an empty result from no result. A good answer without data is an empty list,
    // expected 0. A status outside success, a success that is false or missing, a body that is not
    // JSON or data that is not a list all give no result, expected -1.
    void viewersRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected"); // -1: no result
        QTest::newRow("list") << 200 << QByteArray("{\"success\":true,\"data\":[{\"user\":{}},{\"user\":{}}]}") << 2;
        QTest::newRow("no data") << 200 << QByteArray("{\"success\":true}") << 0;
        QTest::newRow("error status") << 500 << QByteArray("{\"success\":false,\"message\":\"boom\"}") << -1;
        // The body alone would pass for an empty list, so this row shows that the HTTP status
        // counts too.
        QTest::newRow("error status with data") << 404 << QByteArray("{\"data\":[]}") << -1;
        QTest::newRow("success false") << 200 << QByteArray("{\"success\":false,\"data\":[]}") << -1;
        QTest::newRow("success missing") << 200 << QByteArray("{\"data\":[]}") << -1;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << -1;
        QTest::newRow("data not list") << 200 << QByteArray("{\"success\":true,\"data\":{}}") << -1;
    }
    void viewersRequest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        StatusFixture f;
        const QString id = f.addStatus(f.me.id, QStringLiteral("Mine"));
        // Without once() the override stays in force for every request of this row.
        f.fake.overrideRoute("GET", "/statuses/:id/viewers", Override::raw(status, body, "application/json"));
        StatusApi api(*f.client);
        const auto viewers = async::waitFor(api.fetchViewers(id));
        // First whether there is a result at all, then its size; the size is read only when there
        // is one.
        QCOMPARE(viewers.has_value(), expected >= 0);
        if (viewers)
            QCOMPARE(int(viewers->size()), expected);
        const auto sent = f.fake.lastRequest("GET", "/statuses/:id/viewers");
        QVERIFY(sent);
        // Even where the answer is an error, the request must have gone out with the signed-in
        // user's token.
        QCOMPARE(sent->bearer(), f.me.token);
    }

    void viewersRequestNeedsAToken()
    {
        StatusFixture f;
        const QString id = f.addStatus(f.me.id, QStringLiteral("Mine"));
        // The fixture signs the user in, so the stored token is removed only after the status has
        // been added. fetchViewers must then give up without sending anything.
        async::waitFor(TokenStorage().clearAll());
        StatusApi api(*f.client);
        QVERIFY(!async::waitFor(api.fetchViewers(id)));
        QCOMPARE(f.fake.requestCount("GET", "/statuses/:id/viewers"), 0);
    }
};

QTEST_MAIN(TestStatusPosting)
#include "tst_statusposting.moc"
