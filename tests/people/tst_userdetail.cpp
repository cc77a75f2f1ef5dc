// The user detail screen against the fake service: the own id opens the own
// profile, an unknown id shows "User not found" (its id percent-encoded in
// the path), the info card, the add-contact texts by what really happened,
// the media tab's "Open Chat", and the call options.

#include "people/PeopleFixture.h"

#include "core/router/Routes.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/profile/ui/UserDetailController.h"

using namespace nolu;
using namespace nolu::test;

class TestUserDetail : public QObject {
    Q_OBJECT
    std::unique_ptr<PeopleFixture> f;

    std::unique_ptr<QQuickView> open(const QString &userId, QQuickItem *&page)
    {
        routerProvider().go("/home");
        async::spawn(routerProvider().push(Routes::profilePath(userId)), "test");
        QString error;
        auto view = showRouterWindow(error);
        if (!view)
            qWarning() << error;
        page = nullptr;
        // The caller checks `page`.
        (void)QTest::qWaitFor([&] { return (page = currentPage(*view)) != nullptr; });
        return view;
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void cleanup()
    {
        f.reset();
        verifyNoQmlProblems();
    }

    void ownIdOpensTheOwnProfile()
    {
        f = std::make_unique<PeopleFixture>();
        QQuickItem *page = nullptr;
        auto view = open(f->me.id, page);
        QTRY_COMPARE(routerProvider().location(), QString("/profile"));
        QCOMPARE(routerProvider().depth(), 2);
        for (const auto &r : f->fake.requests("GET", "/users/:id"))
            QVERIFY(!r.path.contains(f->me.id));
    }

    void unknownIdShowsUserNotFound()
    {
        f = std::make_unique<PeopleFixture>();
        QQuickItem *page = nullptr;
        auto view = open("no/such?user", page);
        QVERIFY(page);
        QTRY_VERIFY(findItem(page, "notFound") && findItem(page, "notFound")->isVisible());
        QStringList paths;
        for (const auto &r : f->fake.requests("GET", "/users/:id"))
            paths << r.path;
        QVERIFY2(paths.contains("/users/no%2Fsuch%3Fuser"), qPrintable(paths.join(' ')));
    }

    // A load that failed is not a missing user: it says so and offers Retry.
    void failedLoadOffersRetry()
    {
        f = std::make_unique<PeopleFixture>();
        const auto ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        f->fake.overrideRoute("GET", "/users/:id",
                              Override::json(503, FakeService::failBody("Resting")).once());
        QQuickItem *page = nullptr;
        auto view = open(ravi.id, page);
        QVERIFY(page);
        QTRY_VERIFY(findItem(page, "loadFailed") && findItem(page, "loadFailed")->isVisible());
        QVERIFY(!findItem(page, "notFound")->isVisible());
        auto *ctl = qvariant_cast<UserDetailController *>(page->property("controller"));
        QCOMPARE(ctl->phase(), UserDetailController::Phase::Failed);
        click(findItem(page, "retryProfile"));
        QTRY_COMPARE(ctl->phase(), UserDetailController::Phase::Loaded);
    }

    void profileInfoCardAndMedia()
    {
        f = std::make_unique<PeopleFixture>();
        const auto ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        FakeUser *u = f->fake.user(ravi.id);
        u->about = "Cricket every Sunday";
        u->lastSeen = QDateTime::currentDateTimeUtc().addSecs(-300).toString("yyyy-MM-dd HH:mm:ss");
        QQuickItem *page = nullptr;
        auto view = open(ravi.id, page);
        auto *ctl = qvariant_cast<UserDetailController *>(page->property("controller"));
        QTRY_COMPARE(ctl->phase(), UserDetailController::Phase::Loaded);
        QStringList labels, values;
        for (const QVariant &row : ctl->infoRows()) {
            labels << row.toMap().value("label").toString();
            values << row.toMap().value("value").toString();
        }
        QCOMPARE(labels, (QStringList{"About", "Phone", "Last Seen"}));
        QCOMPARE(values.last(), QString("5m ago"));
        QCOMPARE(findItem(page, "detailUsername")->property("text").toString(), QString("@ravi"));
        // The name stands centred under the photo, as the user name does.
        const auto centreX = [](QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, 0)).x(); };
        QTRY_VERIFY(qAbs(centreX(findItem(page, "detailName")) - centreX(findItem(page, "detailAvatar"))) <= 1);
        QVERIFY(!findItem(page, "onlineChip")->isVisible());
        QVERIFY(shootBothThemes(*view, "user-detail"));

        // The media tab before a chat exists, then "Open Chat" finds it and stays here.
        findItem(page, "detailTabs")->setProperty("currentIndex", 1);
        QTRY_VERIFY(findItem(page, "mediaNoChat")->isVisible());
        // The photos cannot be loaded: it says so, never "No shared photos yet".
        f->fake.overrideRoute("GET", "/messages",
                              Override::json(503, FakeService::failBody("Messages are resting")).once());
        click(findItem(page, "openChatForMedia"));
        QTRY_VERIFY(findItem(page, "mediaFailed")->isVisible());
        QVERIFY(!findItem(page, "noPhotos")->isVisible());
        QCOMPARE(findItem(page, "mediaError")->property("text").toString(), ctl->mediaError());
        QCOMPARE(ctl->mediaError(), QString("Server error. Please try again shortly."));
        QVERIFY(findItem(page, "retryMedia")->isVisible());
        QVERIFY(f->fake.lastRequest("GET", "/messages"));
        QCOMPARE(f->fake.lastRequest("GET", "/messages")->queryValue("limit"), QString("60"));
        QCOMPARE(f->fake.lastRequest("GET", "/messages")->queryValue("conversation_id"), ctl->conversationId());
        QVERIFY(routerProvider().location().startsWith("/profile/"));
        QVERIFY(shootBothThemes(*view, "user-detail-media-failed"));
        // An answer that holds no message list is a failure too.
        f->fake.overrideRoute("GET", "/messages",
                              Override::json(200, FakeService::okBody(QJsonObject{{"unexpected", 1}})).once());
        click(findItem(page, "retryMedia"));
        QTRY_COMPARE(f->fake.requests("GET", "/messages").size(), 2);
        QTRY_VERIFY(findItem(page, "mediaFailed")->isVisible());
        QVERIFY(!findItem(page, "noPhotos")->isVisible());
        // Retry asks again; an answer without photos says so.
        f->fake.overrideRoute("GET", "/messages", Override::json(200, FakeService::okBody(QJsonArray{})));
        click(findItem(page, "retryMedia"));
        QTRY_VERIFY(findItem(page, "noPhotos")->isVisible());
        QVERIFY(!findItem(page, "mediaFailed")->isVisible());
        QCOMPARE(f->fake.requests("GET", "/messages").size(), 3);
        QVERIFY(shootBothThemes(*view, "user-detail-media"));

        // The call options sheet.
        findItem(page, "detailTabs")->setProperty("currentIndex", 0);
        click(findItem(page, "action_call"));
        QTRY_VERIFY(findItem(view->contentItem(), "voiceCallOption"));
        QVERIFY(shootBothThemes(*view, "user-detail-call"));
    }

    // The media tab asks the lock: a locked chat's photos are asked for only
    // once the gate opened it; "Open Chat" goes through the chat screen.
    void mediaTabAsksTheLock_data()
    {
        QTest::addColumn<QString>("lockState");
        QTest::addColumn<QString>("mediaState");
        QTest::addColumn<int>("requests");
        // clang-format off: one case a line
        QTest::newRow("unlocked") << "unlocked"
                                  << "photos" << 1;
        QTest::newRow("locked") << "locked"
                                << "locked" << 0;
        QTest::newRow("locked and granted") << "granted"
                                            << "photos" << 1;
        QTest::newRow("lists unknown") << "unknown"
                                       << "locked" << 0;
        // clang-format on
    }
    void mediaTabAsksTheLock()
    {
        QFETCH(QString, lockState);
        QFETCH(QString, mediaState);
        QFETCH(int, requests);
        f = std::make_unique<PeopleFixture>();
        const auto ravi = f->add("ravi", "Ravi Kumar");
        const QString chat = QStringLiteral("c-asha-ravi");
        f->fake.state().conversations.insert(chat, FakeConversation{.id = chat, .type = "private", .members = {f->me.id, ravi.id}});
        f->fake.overrideRoute("GET", "/messages",
                              Override::json(200, FakeService::okBody(QJsonArray{QJsonObject{
                                                      {"id", "m1"},
                                                      {"message_type", "image"},
                                                      {"media_uuid", "pic-1"}}})));
        async::waitFor(conversationsProvider().load());
        QVERIFY(conversationsProvider().state().hasData());
        ChatLockService &lock = ChatLockService::instance();
        ChatLockGate &gate = ChatLockGate::instance();
        QVERIFY(lock.listsKnown());
        if (lockState != "unlocked") {
            async::waitFor(lock.setPasscode("2468"));
            async::waitFor(lock.lockChat(chat));
        }
        if (lockState == "granted")
            QVERIFY(async::waitFor(gate.submitPin(chat, "2468")).accepted());
        if (lockState == "unknown")
            lock.reset();

        f->fake.clearLog();
        UserDetailController ctl;
        ctl.setUserId(ravi.id);
        QTRY_COMPARE(ctl.phase(), UserDetailController::Phase::Loaded);
        QCOMPARE(ctl.conversationId(), chat);
        QTRY_COMPARE(ctl.mediaState(), mediaState);
        QTest::qWait(50);
        QCOMPARE(ctl.mediaState(), mediaState);
        QCOMPARE(f->fake.requests("GET", "/messages").size(), requests);
        QCOMPARE(ctl.photos().size(), requests);

        if (lockState == "locked") {
            // "Open Chat" leaves for the chat screen, which asks for the unlock.
            ctl.openChatForMedia();
            QTRY_COMPARE(routerProvider().location(), Routes::chatPath(chat));
            QCOMPARE(f->fake.requests("GET", "/messages").size(), 0);
        }
        if (lockState == "granted") {
            // The unlock ends (the chat screen closed): the photos go again.
            gate.release(chat);
            QCOMPARE(ctl.mediaState(), QString("locked"));
            QVERIFY(ctl.photos().isEmpty());
        }
        gate.releaseAll();
    }

    // On screen: a locked chat's tab says so and offers "Open Chat", no photo grid.
    void lockedChatMediaTabOnScreen()
    {
        f = std::make_unique<PeopleFixture>();
        const auto ravi = f->add("ravi", "Ravi Kumar");
        const QString chat = QStringLiteral("c-asha-ravi");
        f->fake.state().conversations.insert(chat, FakeConversation{.id = chat, .type = "private", .members = {f->me.id, ravi.id}});
        async::waitFor(conversationsProvider().load());
        ChatLockService &lock = ChatLockService::instance();
        async::waitFor(lock.setPasscode("2468"));
        async::waitFor(lock.lockChat(chat));
        QQuickItem *page = nullptr;
        auto view = open(ravi.id, page);
        QVERIFY(page);
        auto *ctl = qvariant_cast<UserDetailController *>(page->property("controller"));
        QTRY_COMPARE(ctl->mediaState(), QString("locked"));
        findItem(page, "detailTabs")->setProperty("currentIndex", 1);
        QTRY_VERIFY(shownOnScreen(findItem(page, "mediaLocked")));
        QVERIFY(shownOnScreen(findItem(page, "openLockedChatForMedia")));
        QVERIFY(!findItem(page, "mediaGrid")->isVisible());
        QVERIFY(shootBothThemes(*view, "user-detail-media-locked"));
        async::waitFor(lock.unlockChat(chat));
        async::waitFor(lock.clearPasscode());
    }

    void emptyAboutAndNoPhone()
    {
        f = std::make_unique<PeopleFixture>();
        const auto quiet = f->add("quiet", "Quiet One");
        f->fake.user(quiet.id)->isOnline = true;
        f->fake.user(quiet.id)->lastSeen = "2024-01-01 10:00:00";
        f->fake.overrideRoute("GET", "/users/:id",
                              Override::json(200, FakeService::okBody(QJsonObject{{"id", quiet.id},
                                                                                  {"display_name", "Quiet One"},
                                                                                  {"about", ""},
                                                                                  {"is_online", true},
                                                                                  {"last_seen", "2024-01-01 10:00:00"}})));
        UserDetailController ctl;
        ctl.setUserId(quiet.id);
        QTRY_COMPARE(ctl.phase(), UserDetailController::Phase::Loaded);
        // Present-but-empty about: no About row, and not "No additional info"; online: no Last Seen.
        QVERIFY(ctl.infoRows().isEmpty());
        QVERIFY(!ctl.noAdditionalInfo());
    }

    // "Add Contact" is offered only for someone who is not a saved contact yet,
    // and goes once the service took the new contact.
    void aSavedContactIsNotOfferedAddContact()
    {
        f = std::make_unique<PeopleFixture>();
        const auto ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        const auto meera = f->add("meera", "Meera Iyer", "9123456781");
        f->fake.state().contacts[f->me.id] = {ravi.id};
        QQuickItem *page = nullptr;
        auto view = open(ravi.id, page);
        auto *ctl = qvariant_cast<UserDetailController *>(page->property("controller"));
        QTRY_COMPARE(ctl->phase(), UserDetailController::Phase::Loaded);
        QTRY_VERIFY(ctl->isContact());
        QTRY_VERIFY(!findItem(page, "action_addContact"));
        QVERIFY(findItem(page, "action_message") && findItem(page, "action_call"));
        QVERIFY(shootBothThemes(*view, "user-detail-contact"));

        UserDetailController other;
        other.setUserId(meera.id);
        QTRY_COMPARE(other.phase(), UserDetailController::Phase::Loaded);
        QTRY_VERIFY(f->fake.requestCount("GET", "/contacts") >= 2);
        QTest::qWait(50);
        QVERIFY(!other.isContact());
        async::waitFor(other.addContactTask());
        QVERIFY(other.isContact());
    }

    void addContactSaysWhatHappened_data()
    {
        QTest::addColumn<bool>("withBook");
        QTest::addColumn<bool>("serviceFails");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("inserted");
        // clang-format off: one case a line
        QTest::newRow("saved and in the address book") << true << false << "9123456780" << UserDetailController::kSavedBoth << 1;
        QTest::newRow("no address book on this desktop") << false << false << "9123456780" << UserDetailController::kSavedService << 0;
        QTest::newRow("no phone to insert") << true << false << "" << UserDetailController::kSavedService << 0;
        QTest::newRow("service refuses") << true << true << "9123456780"
                                         << "ApiException(500): boom" << 0;
        // clang-format on
    }
    void addContactSaysWhatHappened()
    {
        QFETCH(bool, withBook);
        QFETCH(bool, serviceFails);
        QFETCH(QString, phone);
        QFETCH(QString, notice);
        QFETCH(int, inserted);
        f = std::make_unique<PeopleFixture>(withBook);
        const auto ravi = f->add("ravi", "Ravi Kumar", phone);
        if (serviceFails)
            f->fake.overrideRoute("POST", "/contacts", Override::json(500, FakeService::failBody("boom")));
        UserDetailController ctl;
        ctl.setUserId(ravi.id);
        QTRY_COMPARE(ctl.phase(), UserDetailController::Phase::Loaded);
        async::waitFor(ctl.addContactTask());
        QCOMPARE(snackBarHostProvider().message(), notice);
        QCOMPARE(f->fake.lastRequest("POST", "/contacts")->object().value("user_uuid").toString(), ravi.id);
        if (withBook) {
            QCOMPARE(f->book->inserted.size(), inserted);
            if (inserted)
                QCOMPARE(f->book->inserted.first(), (AddressBookContact{"Ravi Kumar", {"9123456780"}}));
        }
        QCOMPARE(f->fake.state().contacts.value(f->me.id).contains(ravi.id), !serviceFails);
    }
};

QTEST_MAIN(TestUserDetail)
#include "tst_userdetail.moc"
