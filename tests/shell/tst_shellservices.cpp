// The real shell (Main.qml with the shared providers) against the fake
// service, started with a stored session as after a restart: the services
// the shell starts must reach the service, and the stored session is checked.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/services/AccountSession.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/EventPollingService.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/chat/ui/EmojiPanelController.h"
#include "features/chat/ui/wallpaper/WallpaperControllers.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/conversations/ui/ChatsTabController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using namespace std::chrono_literals;

// Runs the shell's QML inside the test process, so a test can compare what the fake service
// received with what the providers and singletons hold. init() supplies a new service, environment
// and user; a test then seeds chats, stores a session and calls startShell(), in that order,
// because the shell acts on the stored session as it starts. Account changes go through
// authProvider() while the same view keeps running. ChatLockService, the event poller and the
// providers belong to the process, not to a test, which is why init() leaves the account and
// cleanup() stops the polling.
class TestShellServices : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> m_fake;
    // Given the service's origin, so it is made after the service and must go before it; member
    // order and cleanup() both keep to that.
    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<QQuickView> m_view;
    // Filled again by init(), so the id and token belong to a user the current service knows.
    Account m_ada;

    // The session a previous run left: token, user id and the cached profile.
    void storeSession(const QString &cachedName)
    {
        // The cached name is the caller's choice: one that differs from the service's "Ada
        // Service" shows whether a name on screen came from the cache or from an answer.
        const QJsonObject cached{{QStringLiteral("id"), m_ada.id}, {QStringLiteral("display_name"), cachedName}};
        // Each write is waited for, so the shell started next finds token, id and profile
        // together.
        async::waitFor(TokenStorage().saveToken(m_ada.token));
        async::waitFor(TokenStorage().saveUserUuid(m_ada.id));
        async::waitFor(TokenStorage().saveUserJson(QString::fromUtf8(QJsonDocument(cached).toJson())));
    }
    bool startShell()
    {
        m_view = std::make_unique<QQuickView>();
        // The import path has to be set before setSource(), which resolves the imports of
        // Main.qml.
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(1000, 700);
        m_view->setSource(QUrl(QStringLiteral("qrc:/Nolu/App/qml/Main.qml")));
        // A load failure leaves no root object. The QML errors are printed here because the
        // caller's QVERIFY would only report "false".
        if (!m_view->rootObject()) {
            qWarning() << m_view->errors();
            return false;
        }
        m_view->show();
        return true;
    }
    // Puts a private chat with one text message straight into the service's state, without a
    // request. The message id derives from the chat id, "c-open" giving "c-open-m1", so chat ids
    // must differ within a test.
    void addChat(const QString &id, const QStringList &members, const QString &text)
    {
        FakeConversation c;
        c.id = id;
        c.type = QStringLiteral("private");
        c.members = members;
        m_fake->state().conversations.insert(id, c);
        FakeMessage m;
        m.id = id + QStringLiteral("-m1");
        m.conversationId = id;
        // The first member is the sender, so `members` must not be empty.
        m.senderId = members.first();
        m.type = QStringLiteral("text");
        m.content = text;
        m.createdAt = QStringLiteral("2026-01-01T10:00:00Z");
        m_fake->state().messages.append(m);
    }
    // The ids in the notifier's state, before the chats tab filters them into rows. A locked chat
    // may be in this list and still be missing from the rows.
    static QStringList listed()
    {
        QStringList out;
        for (const ConversationModel &c : conversationsProvider().state().conversations)
            out << c.id;
        return out;
    }
    QString signedInName()
    {
        // Null in any state but the authenticated one. The empty name returned then fails a
        // comparison with a real name instead of crashing.
        const auto *state = std::get_if<AuthAuthenticated>(&authProvider().state());
        return state ? state->user.displayName : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        QVERIFY(m_fake->start());
        m_env = std::make_unique<ApiTestEnv>(m_fake->origin());
        m_ada = m_fake->addUser(NewUser{.username = QStringLiteral("ada"), .displayName = QStringLiteral("Ada Service")});
        // Set before the shell starts, so that several polls fit into the few seconds a test
        // waits.
        EventPollingService::instance().setPeriod(100ms);
        // A new process: nobody's account entered yet.
        account::leave();
    }
    void cleanup()
    {
        // The view goes first, while the services its QML uses still exist. Then polling stops,
        // the event loop gets 20 ms to finish what is under way, and only then do the environment
        // and the service go. This also runs after a failed test, where a pointer may still be
        // null; reset() accepts that.
        m_view.reset();
        EventPollingService::instance().stop();
        QTest::qWait(20);
        m_env.reset();
        m_fake.reset();
    }

    void signedInStartPollsTheEventFeed()
    {
        storeSession(QStringLiteral("Ada Cached"));
        QVERIFY(startShell());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        // Waiting for two requests proves that the feed is polled repeatedly, not just asked once
        // at the start.
        QVERIFY(m_fake->waitForRequest("GET", QStringLiteral("/events/poll"), 2, 5000));
        const auto poll = m_fake->lastRequest("GET", QStringLiteral("/events/poll"));
        QVERIFY(poll);
        QCOMPARE(poll->bearer(), m_ada.token);
    }

    // A restart with a cached profile is signed in at once and asks the
    // service for the profile; a refused token keeps the cached user.
    void restartChecksTheStoredSession_data()
    {
        // The first row expects the service's answer to replace "Ada Cached" with "Ada Service";
        // the second expects a 401 to leave the cached name as it is.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("known session") << false << "Ada Service";
        QTest::newRow("401") << true << "Ada Cached";
    }
    void restartChecksTheStoredSession()
    {
        QFETCH(bool, refused);
        QFETCH(QString, nameAfter);
        // The override must be in place before startShell(), since the start itself triggers the
        // profile request.
        if (refused)
            m_fake->overrideRoute("GET", QStringLiteral("/users/me"),
                                  Override::json(401, FakeService::failBody(QStringLiteral("Unauthorized"))));
        storeSession(QStringLiteral("Ada Cached"));
        QVERIFY(startShell());
        // A plain QCOMPARE, with no waiting: the cached user has to be signed in by the time
        // startShell() returns.
        QCOMPARE(signedInName(), QStringLiteral("Ada Cached"));
        QVERIFY(m_fake->waitForRequest("GET", QStringLiteral("/users/me"), 1, 5000));
        // In the 401 row this holds at once, as the name never changed. The pause and second
        // comparison below are what would catch a late sign-out or overwrite.
        QTRY_COMPARE(signedInName(), nameAfter);
        QTest::qWait(100);
        QCOMPARE(signedInName(), nameAfter);
        QCOMPARE(routerProvider().location(), QStringLiteral("/home"));
    }

    // Two people on one desktop: what the first locks and caches is theirs
    // alone; the second starts with none of it, and the first finds it again.
    void twoAccountsKeepTheirOwnLockAndCache()
    {
        const Account meera = m_fake->addUser(NewUser{.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera")});
        const Account asha = m_fake->addUser(NewUser{.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        // Ada is in both chats and Meera in only one. That makes "c-ada-asha" the marker: if it
        // turns up under Meera, Ada's data has leaked.
        addChat(QStringLiteral("c-ada-meera"), {m_ada.id, meera.id}, QStringLiteral("see you at six"));
        addChat(QStringLiteral("c-ada-asha"), {m_ada.id, asha.id}, QStringLiteral("ada's private note to asha"));
        // Reads the list in memory, while cachedIds below reads the local database. The two can
        // fill and empty at different times, so they are checked separately.
        const auto ids = [] {
            QStringList out;
            for (const ConversationModel &c : conversationsProvider().state().conversations)
                out << c.id;
            return out;
        };
        const auto cachedIds = [] {
            QStringList out;
            for (const QVariant &c : LocalDb::getConversations())
                out << c.toMap().value(QStringLiteral("id")).toString();
            return out;
        };
        // Builds the user by hand, so setSession() can sign in without a login request to the
        // service.
        const auto userOf = [](const Account &a, const QString &name) {
            UserModel u;
            u.id = a.id;
            u.displayName = name;
            return u;
        };

        storeSession(QStringLiteral("Ada"));
        QVERIFY(startShell());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        QTRY_VERIFY(ids().contains(QStringLiteral("c-ada-asha")));
        // The cache must hold the chat before the logout; otherwise the later checks for an empty
        // and a restored cache would prove nothing.
        QTRY_VERIFY(cachedIds().contains(QStringLiteral("c-ada-asha")));
        ChatLockService &lock = ChatLockService::instance();
        // Both lock changes are waited for, so the logout below cannot overtake them.
        async::waitFor(lock.setPasscode(QStringLiteral("1234")));
        async::waitFor(lock.lockChat(QStringLiteral("c-ada-meera")));
        QVERIFY(!ChatLockGate::instance().mayShow(QStringLiteral("c-ada-meera")));

        async::waitFor(authProvider().logout());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/auth/desktop-link"));
        // `lock` refers to the one process-wide service, so the same object must change its
        // answers as accounts leave and enter.
        QVERIFY(!lock.isLocked(QStringLiteral("c-ada-meera")));
        QVERIFY(ids().isEmpty());

        // Meera on the same desktop: her chat with Ada shows, nothing of Ada's does.
        async::waitFor(authProvider().setSession(meera.token, userOf(meera, QStringLiteral("Meera"))));
        // Checked without waiting, before Meera's own list is expected in the cache. Further down
        // the cache fills with her single chat.
        QVERIFY(cachedIds().isEmpty());
        // Ada and Meera share this chat id, so the lock must depend on the account as well as on
        // the id.
        QVERIFY(!lock.isLocked(QStringLiteral("c-ada-meera")));
        QVERIFY(!lock.hasPasscode());
        QVERIFY(!lock.verifyPasscode(QStringLiteral("1234")));
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        // Compares the whole list, so an extra chat of Ada's that stayed would make this time out.
        QTRY_COMPARE(ids(), QStringList{QStringLiteral("c-ada-meera")});
        QVERIFY(ChatLockGate::instance().mayShow(QStringLiteral("c-ada-meera")));
        QTRY_COMPARE(cachedIds(), QStringList{QStringLiteral("c-ada-meera")});

        // Back to Ada: her lock, passcode and cache are there before any answer.
        async::waitFor(authProvider().logout());
        // With the list request failing, Ada's chats can only come back from the local cache. The
        // override has to precede setSession(), which starts the loading.
        m_fake->overrideRoute("GET", QStringLiteral("/conversations"),
                              Override::json(503, FakeService::failBody(QStringLiteral("Down"))));
        async::waitFor(authProvider().setSession(m_ada.token, userOf(m_ada, QStringLiteral("Ada"))));
        QVERIFY(lock.isLocked(QStringLiteral("c-ada-meera")));
        QVERIFY(lock.verifyPasscode(QStringLiteral("1234")));
        QVERIFY(cachedIds().contains(QStringLiteral("c-ada-asha")));
        QTRY_VERIFY(ids().contains(QStringLiteral("c-ada-asha")));
        // The right passcode was verified just above, yet the chat stays hidden: verifyPasscode()
        // only answers and does not open the gate.
        QVERIFY(!ChatLockGate::instance().mayShow(QStringLiteral("c-ada-meera")));
    }

    // A restart with a stored session whose account has a locked chat, the
    // shell started before the account is entered (its boxes and lists not
    // open yet) and the conversation list answered meanwhile: the locked
    // chat is never among the rows, neither before nor after the entry.
    void coldStartNeverListsALockedChat()
    {
        const Account meera = m_fake->addUser(NewUser{.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera")});
        const Account asha = m_fake->addUser(NewUser{.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        // One locked chat and one open one: the open one later proves that rows do appear, so an
        // empty list cannot pass for a correctly filtered one.
        addChat(QStringLiteral("c-secret"), {m_ada.id, meera.id}, QStringLiteral("the surprise is on friday"));
        addChat(QStringLiteral("c-open"), {m_ada.id, asha.id}, QStringLiteral("lunch?"));
        // The lock as the last run left it in Ada's account.
        SettingsStore::setAccount(m_ada.id);
        // obtain() is called after setAccount(), so these writes land in Ada's store. The account
        // is switched away again afterwards, leaving it to the shell to enter.
        QVERIFY(SettingsStore::obtain()->setStringList(QString::fromLatin1(ChatLockService::kLockedKey),
                                                       {QStringLiteral("c-secret")}));
        QVERIFY(SettingsStore::obtain()->setString(QString::fromLatin1(ChatLockService::kPasscodeKey),
                                                   ChatLockService::makePasscodeRecord(QStringLiteral("1234"), 1000)));
        SettingsStore::setAccount(QString());

        storeSession(QStringLiteral("Ada"));
        // Shared with the check below, which stays installed in the provider and may outlive this
        // function's locals.
        auto release = std::make_shared<bool>(false);
        // Holds open the gap between being signed in and having the account entered: the check
        // looks at the flag every 10 ms and calls account::enter() only once it is set.
        authProvider().setCacheOwnerCheck([release](QString id) -> QCoro::Task<bool> {
            while (!*release)
                co_await async::delay(10ms);
            co_return co_await account::enter(id);
        });
        QVERIFY(startShell());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        ChatsTabController *tab = nullptr;
        // The tab is created some time after the shell starts, so the search is repeated until it
        // finds one.
        QTRY_VERIFY((tab = m_view->rootObject()->findChild<ChatsTabController *>()) != nullptr);
        // Collects every id seen, repeats included, and never drops one, so a locked chat that
        // flashed up and vanished still fails the test.
        QStringList everShown;
        const auto note = [&] {
            for (const ConversationModel &c : tab->rows()->conversations())
                everShown << c.id;
        };
        connect(tab->rows(), &QAbstractItemModel::rowsInserted, this, note);
        connect(tab->rows(), &QAbstractItemModel::modelReset, this, note);
        connect(tab->rows(), &QAbstractItemModel::dataChanged, this, note);
        // Catches rows that were already there before the signals were connected.
        note();
        // Once the notifier has the locked chat, its absence from the rows is due to filtering,
        // not to a slow answer.
        QTRY_VERIFY(listed().contains(QStringLiteral("c-secret")));
        QTest::qWait(100);
        QVERIFY(!ChatLockService::instance().listsKnown());
        // Until the lock lists are known, even a chat that is not locked is refused. Showing it
        // early would mean showing locked ones too.
        QVERIFY(!ChatLockGate::instance().mayShow(QStringLiteral("c-open")));
        QVERIFY2(!everShown.contains(QStringLiteral("c-secret")), qPrintable(everShown.join(' ')));

        *release = true;
        // The waiting check sees the flag on its next 10 ms turn and enters the account, which
        // makes the lists known.
        QTRY_VERIFY(ChatLockService::instance().listsKnown());
        QVERIFY(ChatLockService::instance().isLocked(QStringLiteral("c-secret")));
        QTRY_VERIFY(everShown.contains(QStringLiteral("c-open")));
        QTest::qWait(100);
        // One last reading of the rows after the pause, whichever signals the model sent.
        note();
        QVERIFY2(!everShown.contains(QStringLiteral("c-secret")), qPrintable(everShown.join(' ')));
    }

    // Two people on one desktop: the first one's chosen wallpaper and recent
    // emoji are theirs; the next one meets neither, and the first finds both.
    void wallpaperAndEmojiRecentsStayWithTheirAccount()
    {
        const Account meera = m_fake->addUser(NewUser{.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera")});
        addChat(QStringLiteral("c-ada-meera"), {m_ada.id, meera.id}, QStringLiteral("hi"));
        const auto userOf = [](const Account &a, const QString &name) {
            UserModel u;
            u.id = a.id;
            u.displayName = name;
            return u;
        };
        // A new controller for each call, so the value comes from what is stored and not from an
        // earlier controller's memory.
        const auto wallpaperOf = [](const QString &conversationId) {
            ChatWallpaperController chat;
            chat.setConversationId(conversationId);
            // A timeout gives a text that equals neither the picture nor an empty value. Returning
            // an empty string would let the check for Meera pass without anything having loaded.
            if (!QTest::qWaitFor([&] { return chat.loaded(); }, 3000))
                return QStringLiteral("<not loaded>");
            return chat.value();
        };
        // A new panel reads the stored recents as it opens.
        const auto recentsHold = [](const QString &emoji) {
            EmojiPanelController panel(&settingsAccessProvider());
            return QTest::qWaitFor([&] { return panel.recents().contains(emoji); }, 5000);
        };
        // Absence cannot be waited for, so the panel gets a fixed 200 ms to read its recents
        // before the look. recentsHold can return as soon as the emoji appears.
        const auto recentsLack = [](const QString &emoji) {
            EmojiPanelController panel(&settingsAccessProvider());
            QTest::qWait(200);
            return !panel.recents().contains(emoji);
        };
        const QString picture = QStringLiteral("custom:/home/ada/Pictures/us-at-the-beach.jpg");

        storeSession(QStringLiteral("Ada"));
        QVERIFY(startShell());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        // Known lists show that Ada's account is entered; the wallpaper and emoji must not be
        // stored before that.
        QTRY_VERIFY(ChatLockService::instance().listsKnown());
        GlobalWallpaperController global;
        QVERIFY(async::waitFor(global.store(picture)));
        {
            EmojiPanelController panel(&settingsAccessProvider());
            panel.picked(QStringLiteral("🐱"));
            // The pick is saved in the background, so the stored key is awaited before the panel
            // is destroyed and the account changes.
            QTRY_VERIFY(async::waitFor(settingsAccessProvider().getString(EmojiPanelController::kRecentsKey)).has_value());
        }
        // Only the global wallpaper was set, so this also shows that a chat without its own falls
        // back to it.
        QCOMPARE(wallpaperOf(QStringLiteral("c-ada-meera")), picture);
        QVERIFY(recentsHold(QStringLiteral("🐱")));

        async::waitFor(authProvider().logout());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/auth/desktop-link"));
        async::waitFor(authProvider().setSession(meera.token, userOf(meera, QStringLiteral("Meera"))));
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        QCOMPARE(wallpaperOf(QStringLiteral("c-ada-meera")), QString());
        QVERIFY(recentsLack(QStringLiteral("🐱")));
        GlobalWallpaperController meerasSheet;
        // current() is meaningful only after read() has finished for the account now entered.
        async::waitFor(meerasSheet.read());
        QCOMPARE(meerasSheet.current(), QString());

        async::waitFor(authProvider().logout());
        async::waitFor(authProvider().setSession(m_ada.token, userOf(m_ada, QStringLiteral("Ada"))));
        QCOMPARE(wallpaperOf(QStringLiteral("c-ada-meera")), picture);
        QVERIFY(recentsHold(QStringLiteral("🐱")));
    }

    // Presence goes "offline" while the token still counts, then the session
    // is revoked: the service must hear it from a signed-in user.
    void signOutGoesOfflineBeforeTheTokenIsRevoked()
    {
        storeSession(QStringLiteral("Ada Cached"));
        QVERIFY(startShell());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        // Presence has to be reported as active first, so that there is something to take offline.
        QVERIFY(m_fake->waitForRequest("POST", QStringLiteral("/users/me/activity"), 1, 5000));
        async::waitFor(authProvider().logout());
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/auth/desktop-link"));
        // These two waits show only that both requests arrived; their order is read from the log
        // below.
        QVERIFY(m_fake->waitForRequest("POST", QStringLiteral("/users/me/offline"), 1, 10000));
        QVERIFY(m_fake->waitForRequest("POST", QStringLiteral("/auth/logout"), 1, 10000));
        QTest::qWait(100); // no second "offline" follows
        // -1 means not seen. `offline` keeps the first match and `revoke` the last: with "offline"
        // logged at 7 and the logout at 8, 7 < 8 passes.
        int offline = -1, revoke = -1;
        const QList<LoggedRequest> log = m_fake->requests();
        for (int i = 0; i < log.size(); ++i) {
            if (log[i].method == "POST" && log[i].path == QLatin1String("/users/me/offline")) {
                // Checked for each "offline" request found, not just the first.
                QCOMPARE(log[i].bearer(), m_ada.token);
                if (offline < 0)
                    offline = i;
            }
            if (log[i].method == "POST" && log[i].path == QLatin1String("/auth/logout"))
                revoke = i;
        }
        QVERIFY(offline >= 0 && revoke >= 0);
        QVERIFY2(offline < revoke, "offline went out after the token was revoked");
        QCOMPARE(m_fake->requests("POST", QStringLiteral("/users/me/offline")).size(), 1);
    }
};

QTEST_MAIN(TestShellServices)
#include "tst_shellservices.moc"
