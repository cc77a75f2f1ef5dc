/*
 * Drives the app shell, its startup steps, the toast host and the web page controller from one
 * QTest class, with no window. A Fixture wires NoluAppState to a Router and to fakes that write
 * into one shared Log; a test changes the auth status or fires a notification or inbox callback,
 * then compares the log and the router's pages. Work the shell defers needs the event loop, so
 * such results are awaited with QTRY_ macros, while a plain QCOMPARE straight after a call also
 * asserts that the effect was immediate. Where nothing may happen, turn() first gives deferred
 * work its chance.
 */
#include "app/AppStartup.h"
#include "app/NoluAppState.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/ui/NoluToast.h"
#include "core/ui/WebViewController.h"

#include <QElapsedTimer>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace nolu;

namespace {
// What the shell asked of the fakes. It lives outside them because the shell gets each FakeOnline
// as a unique_ptr of its own, while the counts must span several sessions: created is 2 after a
// second sign-in.
struct Log {
    int created = 0, inits = 0, disposes = 0, pollerStarts = 0, pollerStops = 0, listens = 0, inboxStops = 0;
    QString listenedUser;
    // Empty until the first listen; tests wait for it, then call it to play an incoming record.
    CallInboxPort::RecordHandler onRecord;
    QList<QPair<QString, QString>> sent;
    // Filled in step with `sent`: the id at an index belongs to the message at the same index.
    QStringList sentIds;
};

class FakeOnline : public OnlineStatusSession {
public:
    // Counted apart from init(), so a test can tell a session that was made from one that was also
    // started.
    explicit FakeOnline(Log &log) : m_log(log) { ++m_log.created; }
    void init() override { ++m_log.inits; }
    void dispose() override { ++m_log.disposes; }
    Log &m_log;
};
class FakePoller : public EventPollerPort {
public:
    explicit FakePoller(Log &l) : log(l) {}
    void start() override { ++log.pollerStarts; }
    void stop() override { ++log.pollerStops; }
    Log &log;
};
class FakeInbox : public CallInboxPort {
public:
    explicit FakeInbox(Log &l) : log(l) {}
    void listenToIncomingCalls(const QString &userId, RecordHandler h) override
    {
        ++log.listens;
        log.listenedUser = userId;
        // Kept beyond the call, so that records can arrive at any later time. A second listen
        // replaces the handler, and a stop leaves it set.
        log.onRecord = std::move(h);
    }
    void stopListeningIncomingCalls() override { ++log.inboxStops; }
    Log &log;
};
// The call this client holds, set by the test. The inbox handler is expected to ignore a record
// whose callId is heldId while `caller` is true.
class FakeCalls : public PlaceholderCallService {
public:
    QString callId() const override { return heldId; }
    bool isCaller() const override { return caller; }
    QString heldId;
    bool caller = false;
};
class FakeMessages : public MessageSendPort {
public:
    explicit FakeMessages(Log &l) : log(l) {}
    // Logs the attempt before it may fail, so a failed send counts in `sent` too. The parameters
    // are references and are read before any suspension; a co_await placed above these lines could
    // leave them dangling.
    QCoro::Task<> sendPlainText(const QString &id, const QString &text, const QString &clientId) override
    {
        log.sent.append({id, text});
        log.sentIds.append(clientId);
        if (fail)
            throw std::runtime_error("offline");
        // Makes the function a coroutine, so the exception above travels in the task to whoever
        // awaits it instead of leaving the call itself.
        co_return;
    }
    Log &log;
    bool fail = false;
};

// The order of the members matters: the fakes hold references to `log`, so it comes first, and the
// shell comes last, so it is destroyed before the router, auth status, settings and fakes it was
// given. The lambdas in start() capture `this`, so a Fixture must stay where it was built.
struct Fixture {
    Log log;
    ManualAuthStatus auth;
    MemorySettingsAccess settings;
    FakePoller poller{log};
    FakeInbox inbox{log};
    FakeCalls calls;
    PlaceholderNotifications notifications;
    PlaceholderShare share;
    FakeMessages messages{log};
    QSet<QString> locked;
    std::unique_ptr<Router> router;
    std::unique_ptr<NoluAppState> shell;

    // Sets the status before the router and shell exist, so they meet it as their starting state
    // and not as a change. Call it once per Fixture: a second call would destroy the router while
    // the first shell still uses it.
    void start(AuthKind kind = AuthKind::Initial, const QString &user = {})
    {
        auth.set(kind, user);
        router = std::make_unique<Router>(auth);
        ShellServices s;
        // A factory, not an instance: each sign-in is expected to ask for a new session.
        s.newOnlineStatus = [this] { return std::make_unique<FakeOnline>(log); };
        s.eventPoller = &poller;
        s.callInbox = &inbox;
        s.callService = &calls;
        s.notifications = &notifications;
        s.share = &share;
        s.messages = &messages;
        // Looks in the set at the time of the call, so a chat locked after start() counts as well.
        s.mayReply = [this](const QString &id) { return !locked.contains(id); };
        shell = std::make_unique<NoluAppState>(*router, auth, s, settings);
        shell->initState();
        shell->build();
    }
    // For what must not happen: the deferred work has had its turn.
    void turn() { QTest::qWait(5); }
};
} // namespace

// Each shell test builds its own Fixture, so the tests share no shell state. The clock and the web
// launcher are process-wide; the tests that replace them put nullptr back at their end.
class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupFailuresStillReachTheShell()
    {
        QStringList order;
        // Makes a step that notes its name and succeeds. A coroutine lambda reads its captures
        // through the closure object, so the closure must live as long as the coroutine runs; here
        // `steps` holds it until waitFor() has returned.
        auto ok = [&order](const char *name) {
            return [&order, name]() -> QCoro::Task<> {
                order << QLatin1String(name);
                co_return;
            };
        };
        // Notes its name before it throws, so a failed step still shows in the order. The
        // unreachable co_return is what makes the lambda a coroutine and puts the exception into
        // the task.
        auto failing = [&order](const char *name) {
            return [&order, name]() -> QCoro::Task<> {
                order << QLatin1String(name);
                throw std::runtime_error("broken");
                co_return;
            };
        };
        StartupSteps steps;
        steps.registerVideoPlayer = [&] { order << "video"; };
        steps.tokenStorage = failing("token");
        steps.mediaCache = failing("media");
        steps.platformChrome = [&] { order << "chrome"; };
        steps.localDb = failing("db");
        steps.chatLock = failing("lock");
        steps.firebase = failing("firebase");
        // The one coroutine step that succeeds. It comes after the failures, so its place in the
        // order shows that they did not end the sequence.
        steps.notifications = ok("notifications");
        steps.startContactNames = [&] { order << "names"; };
        const auto failed = async::waitFor(runStartup(steps));
        QCOMPARE(order, (QStringList{"video", "token", "media", "chrome", "db", "lock", "firebase", "notifications",
                                     "names"}));
        // Five of the nine steps fail, and they are reported in the order they ran under readable
        // names: the step noted as "token" comes back as "token storage".
        QCOMPARE(failed, (QStringList{"token storage", "media cache", "local cache", "chat lock", "push messaging"}));
    }

    void cachedProfileStartsServicesOnce()
    {
        Fixture f;
        f.start(AuthKind::Authenticated, "me");
        QCOMPARE(f.log.created, 0); // after the first build, not inside it
        QTRY_COMPARE(f.log.created, 1);
        // Compared without waiting: once the session exists, the other services must have started
        // in the same turn.
        QCOMPARE(f.log.inits, 1);
        QCOMPARE(f.log.pollerStarts, 1);
        QCOMPARE(f.log.listens, 1);
        QCOMPARE(f.log.listenedUser, QStringLiteral("me"));
        f.auth.set(AuthKind::Authenticated, "me"); // a refreshed profile
        f.shell->build();
        // A second start might be deferred like the first one, so the loop runs before the count
        // is compared.
        f.turn();
        QCOMPARE(f.log.created, 1);
    }

    void signOutStopsAndSignInStartsAnew()
    {
        Fixture f;
        f.start(AuthKind::Unauthenticated);
        f.turn();
        QCOMPARE(f.log.created, 0);
        f.auth.set(AuthKind::Authenticated, "me");
        // No wait here: the shell was built while signed out, so a later sign-in must start the
        // services within auth.set() itself.
        QCOMPARE(f.log.created, 1);
        f.auth.set(AuthKind::Error);
        f.auth.set(AuthKind::Loading);
        QVERIFY(f.shell->servicesStarted()); // open and failed states keep them running
        QCOMPARE(f.log.disposes, 0);
        f.auth.set(AuthKind::Unauthenticated);
        QCOMPARE(f.log.disposes, 1); // marks the user offline
        QCOMPARE(f.log.pollerStops, 1);
        QCOMPARE(f.log.inboxStops, 1);
        f.auth.set(AuthKind::Authenticated, "you");
        // Another account gets a session of its own, and the inbox listens for the new user.
        QCOMPARE(f.log.created, 2);
        QCOMPARE(f.log.pollerStarts, 2);
        QCOMPARE(f.log.listenedUser, QStringLiteral("you"));
    }

    void tapsWhileSignedOutOpenOnlyTheLast()
    {
        Fixture f;
        f.start(AuthKind::Unauthenticated);
        // Nobody is signed in, so a tap can only be remembered. The second replaces the first, and
        // c1 must never open.
        f.notifications.onTap("c1", "First", false);
        f.notifications.onTap("c2", "Second", true);
        QVERIFY(f.shell->hasPendingTap());
        QCOMPARE(f.router->location(), QStringLiteral("/auth/desktop-link"));
        f.auth.set(AuthKind::Authenticated, "me");
        QCOMPARE(f.router->location(), QStringLiteral("/home"));
        // Home is there at once, but the chat is pushed later, hence the wait. Depth 2 is home and
        // c2; a page for c1 would make it 3.
        QTRY_COMPARE(f.router->depth(), 2);
        QCOMPARE(f.router->pages().first().match.location, QStringLiteral("/home"));
        const auto &chat = f.router->pages().last().match;
        QCOMPARE(chat.location, QStringLiteral("/chat/c2"));
        QCOMPARE(chat.arguments.value("name"), QVariant("Second"));
        QCOMPARE(chat.arguments.value("isGroup"), QVariant(true));
        QVERIFY(!f.shell->hasPendingTap());
    }

    void tapWhileSignedInOpensAboveHome()
    {
        Fixture f;
        f.start(AuthKind::Authenticated, "me");
        // Starts away from home, to show that the tap resets the stack instead of pushing the chat
        // above the settings.
        f.router->go("/settings");
        f.notifications.onTap("a/b", "Ann", false);
        QCOMPARE(f.router->location(), QStringLiteral("/home"));
        QTRY_COMPARE(f.router->depth(), 2);
        // The slash in the id must not split the route: the page gets "a/b" whole.
        QCOMPARE(f.router->pages().last().match.arguments.value("conversationId"), QVariant("a/b"));
    }

    void inboxHandlerFilters()
    {
        Fixture f;
        async::ManualClock clock;
        // Installed before the shell starts, so that the age of a ringing mark is measured on this
        // clock from the beginning.
        async::Clock::setInstance(&clock);
        f.start(AuthKind::Authenticated, "me");
        QTRY_VERIFY(bool(f.log.onRecord));
        auto depth = [&] { return f.router->depth(); };

        // Four records that must open nothing: no callId, an empty one, a call from the user's own
        // account, and the call this client itself placed.
        f.log.onRecord({{"callerId", "x"}});
        f.log.onRecord({{"callId", ""}, {"callerId", "x"}});
        f.log.onRecord({{"callId", "own"}, {"callerId", "me"}});
        f.calls.heldId = "placed";
        f.calls.caller = true;
        f.log.onRecord({{"callId", "placed"}, {"callerId", "x"}});
        QCOMPARE(depth(), 1);

        // Has neither a name nor a type, so the page must fall back to "Incoming Call" and
        // "audio".
        f.log.onRecord({{"callId", "k1"}, {"callerId", "bob"}});
        QCOMPARE(depth(), 2);
        const auto &args = f.router->pages().last().match.arguments;
        QCOMPARE(f.router->screen(), QStringLiteral("IncomingCallScreen"));
        QCOMPARE(args.value("callerName"), QVariant("Incoming Call"));
        QCOMPARE(args.value("callType"), QVariant("audio"));
        QCOMPARE(args.value("callerId"), QVariant("bob"));
        QCOMPARE(f.calls.ringingIncomingCallId, QStringLiteral("k1"));

        clock.advance(24900);
        f.log.onRecord({{"callId", "k1"}, {"callerId", "bob"}});
        QCOMPARE(depth(), 2); // marked ringing less than 25 s ago
        // Now exactly 25000 ms since the mark. The limit itself no longer blocks, so the same call
        // opens a second page above the first, this time with its own name and type.
        clock.advance(100);
        f.log.onRecord({{"callId", "k1"}, {"callerId", "bob"}, {"callerName", "Bob"}, {"type", "video"}});
        QCOMPARE(depth(), 3);
        QCOMPARE(f.router->pages().last().match.arguments.value("callerName"), QVariant("Bob"));
        QCOMPARE(f.router->pages().last().match.arguments.value("callType"), QVariant("video"));
        // The clock is a local variable, so the global pointer to it has to go before it does.
        async::Clock::setInstance(nullptr);
    }

    // The stored reply is its account's: nothing goes out while signed out;
    // once signed in it is sent, or kept when the send fails, with one
    // client message id across the attempts.
    void pendingReplySentOnceOrKept_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sendFails");
        // Counts attempts, failed ones included: the "failed send is kept" row expects 1.
        QTest::addColumn<int>("sends");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<bool>("chatLocked");
        // Has no userId, unlike the two below, and is still expected to go out for whoever signs
        // in.
        const QString reply = QJsonDocument(QJsonObject{{"conversationId", "c9"}, {"text", "on my way"}}).toJson();
        const QString mine =
            QJsonDocument(QJsonObject{{"conversationId", "c9"}, {"text", "on my way"}, {"userId", "me"}}).toJson();
        const QString theirs =
            QJsonDocument(QJsonObject{{"conversationId", "c9"}, {"text", "on my way"}, {"userId", "other"}}).toJson();
        QTest::newRow("sent") << reply << false << 1 << false << false;
        QTest::newRow("own account's sent") << mine << false << 1 << false << false;
        QTest::newRow("failed send is kept") << reply << true << 1 << true << false;
        QTest::newRow("undecodable dropped") << "{not json" << false << 0 << false << false;
        QTest::newRow("another account's dropped") << theirs << false << 0 << false << false;
        QTest::newRow("locked chat dropped") << mine << false << 0 << false << true;
    }
    void pendingReplySentOnceOrKept()
    {
        QFETCH(QString, stored);
        QFETCH(bool, sendFails);
        QFETCH(int, sends);
        QFETCH(bool, chatLocked);
        Fixture f;
        if (chatLocked)
            f.locked.insert(QStringLiteral("c9"));
        // Stored before the shell exists, as if left behind by an earlier run.
        f.settings.values.insert(NoluAppState::kPendingReplyKey, stored);
        f.messages.fail = sendFails;
        f.start(AuthKind::Unauthenticated);
        f.turn();
        QCOMPARE(f.log.sent.size(), 0);
        QVERIFY(f.settings.values.contains(NoluAppState::kPendingReplyKey));
        f.auth.set(AuthKind::Authenticated, "me");
        // For rows with no sends the next check would pass at once, so an unwanted send first gets
        // time to show itself.
        f.turn();
        QTRY_COMPARE(int(f.log.sent.size()), sends);
        if (!f.log.sent.isEmpty())
            QCOMPARE(f.log.sent.first(), qMakePair(QStringLiteral("c9"), QStringLiteral("on my way")));
        QFETCH(bool, keyKept);
        // The key may go a little after the send, so its removal is awaited. A kept key is
        // compared straight away.
        if (!keyKept)
            QTRY_VERIFY(!f.settings.values.contains(NoluAppState::kPendingReplyKey));
        QCOMPARE(f.settings.values.contains(NoluAppState::kPendingReplyKey), keyKept);
        // Only the failed-send row has something left to retry.
        if (!sendFails || sends == 0)
            return;
        // The next sign-in tries again with the same id.
        f.messages.fail = false;
        // The retry hangs on a sign-in, so the account has to leave and come back.
        f.auth.set(AuthKind::Unauthenticated);
        f.auth.set(AuthKind::Authenticated, "me");
        QTRY_COMPARE(f.log.sent.size(), 2);
        // Checked first, because two empty ids would also compare equal.
        QVERIFY(!f.log.sentIds.first().isEmpty());
        QCOMPARE(f.log.sentIds.last(), f.log.sentIds.first());
        QTRY_VERIFY(!f.settings.values.contains(NoluAppState::kPendingReplyKey));
    }

    // A reply given while the app runs hands its failure to the caller of onReply, who awaits the
    // task.
    void liveQuickReplyReportsFailure()
    {
        Fixture f;
        f.start(AuthKind::Authenticated, "me");
        async::waitFor(f.notifications.onReply("c1", "hi"));
        QCOMPARE(f.log.sent.size(), 1);
        f.messages.fail = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, async::waitFor(f.notifications.onReply("c1", "again")));
    }

    void secondToastReplacesFirstAndKeepsItsOwnTime()
    {
        SnackBarHost host(nullptr);
        host.setTimeScale(0.02); // 3 s -> 60 ms, 5 s -> 100 ms
        NoluToast::info(host, "first");
        // The time scale does not show here: durationMs() stays in unscaled milliseconds.
        QCOMPARE(host.durationMs(), 3000);
        QTest::qWait(40);
        QElapsedTimer shown;
        // Started before the second toast is shown, so the measured time can't come out shorter
        // than its real time on screen.
        shown.start();
        NoluToast::error(host, "second");
        // When the second goes: not at the first toast's end, only at its own.
        qint64 hiddenAfter = -1;
        // Takes the time from the signal, as QTRY_VERIFY only looks at intervals and would notice
        // late. The test on hiddenAfter keeps the first hiding only.
        const auto watch = connect(&host, &SnackBarHost::currentChanged, this, [&] {
            if (!host.showing() && hiddenAfter < 0)
                hiddenAfter = shown.elapsed();
        });
        QCOMPARE(host.message(), QStringLiteral("second"));
        QCOMPARE(host.durationMs(), 5000);
        QCOMPARE(host.background(), QColor("#B71C1C"));
        QCOMPARE(host.actionIcon(), QStringLiteral("close"));
        QTRY_VERIFY(!host.showing());
        // The lambda refers to locals that are destroyed before `host`, and the toasts below would
        // call it again.
        disconnect(watch);
        // Had the first toast's timer hidden the second, it would have gone about 20 ms after it
        // appeared (60 - 40). Its own time is 100 ms, less 10 for timer tolerance.
        QVERIFY2(hiddenAfter >= 90, qPrintable(QString::number(hiddenAfter)));
        NoluToast::warning(host, "w");
        QCOMPARE(host.durationMs(), 4000);
        QCOMPARE(host.background(), QColor("#E65100"));
        bool ran = false;
        SnackBarSpec spec;
        spec.message = "plain";
        spec.actionLabel = "UNDO";
        spec.onAction = [&] { ran = true; };
        host.show(spec);
        // Stands for a press on the action: it must run the callback and also close the bar.
        host.triggerAction();
        QVERIFY(ran);
        QVERIFY(!host.showing());
    }

    void webPageAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("page");
        // clang-format off: one case a line
        QTest::newRow("no scheme") << "example.com/a?b=1"
                                   << "https://example.com/a?b=1";
        QTest::newRow("https") << "https://x.org"
                               << "https://x.org";
        QTest::newRow("http stays") << "http://x.org"
                                    << "http://x.org";
        // Only http and https count as a scheme here. Anything else gets the prefix in front of
        // the whole text, so a file address is not opened as a file.
        QTest::newRow("other scheme gets https") << "file:///etc/passwd"
                                                 << "https://file:///etc/passwd";
        // clang-format on
    }
    void webPageAddress()
    {
        QFETCH(QString, address);
        QList<QUrl> opened;
        // Takes the place of the system browser for the whole process. It captures `opened` by
        // reference, so it must be removed before this function returns.
        WebViewController::setLauncher([&](const QUrl &u) {
            opened << u;
            return true;
        });
        WebViewController web;
        web.setAddress(address);
        QTEST(web.pageAddress(), "page");
        QCOMPARE(web.title(), address); // the subtitle keeps the address as given
        // Setting the address already opens the page, so reload() makes the second opening.
        QCOMPARE(opened.size(), 1);
        web.reload();
        QCOMPARE(opened.size(), 2);
        WebViewController::setLauncher(nullptr);
    }
};

// Runs on a QCoreApplication, which is enough for timers and coroutines. A test that needs a
// window belongs in a program with QTEST_MAIN.
QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
