// The notification service driven through fake push and notification layers,
// and the real layers of this platform.

#include "api/ApiTestEnv.h"

#include "app/NoluAppState.h"
#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/services/ChatLockService.h"
#include "core/services/E2eeService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/services/share/ShareService.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "support/MemoryLockSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace nolu;

namespace {

// Stands in for the push service. deliver() and open() emit the base class's signals, and slots in
// the same thread run before the emit returns. As the other fakes' coroutines finish without
// suspending, most tests can check the outcome on the very next line.
class FakePush : public PushMessaging {
    Q_OBJECT
public:
    void attach() override { ++attaches; }
    QCoro::Task<> requestPermission(bool, bool, bool) override { co_return; }
    QCoro::Task<> setAutoInitEnabled(bool) override { co_return; }
    QCoro::Task<> setForegroundPresentationOptions(bool, bool, bool) override { co_return; }
    QCoro::Task<std::optional<PushMessage>> initialMessage() override
    {
        // A copy is handed out, so the stored message remains and a second call would return it
        // again.
        auto copy = initial;
        co_return copy;
    }
    QCoro::Task<QString> getToken() override { co_return QStringLiteral("push-token"); }

    void deliver(const PushMessage &m) { Q_EMIT messageReceived(m); }
    void open(const PushMessage &m) { Q_EMIT messageOpenedApp(m); }

    std::optional<PushMessage> initial;
    int attaches = 0;
};

// Records what the service asks the system to show or cancel. Showing does not add to the active
// list: a test fills that list by hand to play notifications from other windows.
class FakeLocal : public LocalNotifications {
    Q_OBJECT
public:
    QCoro::Task<> initialize(ResponseHandler onResponse) override
    {
        // An empty handler leaves an earlier one in place, so a second initialize() without a
        // handler does not cut off respond().
        if (onResponse)
            handler = std::move(onResponse);
        co_return;
    }
    QCoro::Task<> createChannel(QString, QString) override { co_return; }
    QCoro::Task<std::optional<NotificationResponse>> launchDetails() override { co_return std::nullopt; }
    QCoro::Task<> show(LocalNotification n) override
    {
        shown.append(n);
        co_return;
    }
    QCoro::Task<> cancel(int id) override
    {
        cancelled.append(id);
        co_return;
    }
    QCoro::Task<QList<ActiveNotification>> activeNotifications() override
    {
        // Thrown inside the coroutine, so the error reaches the caller when it awaits the task.
        if (listFails)
            throw LocalNotificationsUnavailable("cannot list");
        auto copy = active;
        co_return copy;
    }
    // Plays a tap, an action button or a typed reply. It needs an earlier initialize() that passed
    // a handler, as there is no check for an empty one.
    void respond(const NotificationResponse &r) { handler(r); }

    ResponseHandler handler;
    QList<LocalNotification> shown;
    QList<int> cancelled;
    QList<ActiveNotification> active; // what other windows showed
    bool listFails = false;
};

class FakeAudio : public CallAudio {
public:
    QCoro::Task<> playRingtone() override
    {
        ++plays;
        co_return;
    }
    QCoro::Task<> stopAudio() override
    {
        ++stops;
        co_return;
    }
    int plays = 0;
    int stops = 0;
};

// Answers the service's questions about the current call from plain fields. The acceptance answer
// ignores the id, and ringing keeps ids in order with duplicates, so a call marked twice would
// show.
class FakeCalls : public CallServicePort {
public:
    QString callId() const override { return current; }
    bool isCaller() const override { return caller; }
    bool canAcceptIncomingCall(const QString &) const override { return accept; }
    void markIncomingCallRinging(const QString &id) override { ringing.append(id); }
    QString current;
    bool caller = false;
    bool accept = true;
    QStringList ringing;
};

// One navigation the service asked for and the page accepted; refused ones are not recorded.
struct Pushed {
    QString path;
    QVariantMap extras;
};

// Turns payload text into a map for comparing. Text that is no JSON object gives an empty map, so
// a broken payload fails the comparison that follows.
QVariantMap json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

// Builds a push with data only. The two empty optionals are the push's own title and body, which a
// test sets afterwards where it needs them.
PushMessage push(QVariantMap data)
{
    return PushMessage{std::move(data), std::nullopt, std::nullopt};
}

// Wires a service to the fakes. The dependencies capture this fixture's address, so it must not be
// copied or moved. The service is declared last and is therefore destroyed first, while the fakes
// and fields its callbacks use still exist.
struct Fixture {
    async::ManualClock clock;
    std::shared_ptr<FakePush> pushLayer = std::make_shared<FakePush>();
    std::shared_ptr<FakeLocal> local = std::make_shared<FakeLocal>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    FakeCalls calls;
    MemorySettingsAccess settings;
    QSet<QString> locked;
    QString me = QStringLiteral("me");
    // When false, navigation is refused, as at a time when no page is up to take it.
    bool hasPage = true;
    QList<Pushed> pushed;
    QStringList notices;
    std::unique_ptr<NotificationService> service;

    // Pass false for background tests: the service then attaches no listeners, and what the fakes
    // record comes from the background handler alone.
    explicit Fixture(bool initialize = true)
    {
        // The clock and the pending call are shared by the whole process. Both are set before the
        // service exists, so call ages are measured on this clock and no call from an earlier test
        // is left waiting.
        async::Clock::setInstance(&clock);
        NotificationService::pendingIncomingCall().reset();
        NotificationDeps d;
        d.push = pushLayer;
        d.local = local;
        d.audio = audio;
        d.calls = [this] { return &calls; };
        d.settings = [this]() -> SettingsAccess & { return settings; };
        d.isLocked = [this](const QString &id) { return locked.contains(id); };
        d.anyLocked = [this] { return !locked.isEmpty(); };
        // The caller's name may be shown unless the conversation is locked; the second argument
        // plays no part here.
        d.callerShown = [this](const QString &conversationId, const QString &) { return !locked.contains(conversationId); };
        d.userId = [this] { return me; };
        d.notice = [this](const QString &text) { notices.append(text); };
        // The return value tells the service whether a page took the route. With false nothing is
        // recorded, and the call has to stay pending.
        d.navigate = [this](const QString &path, const QVariantMap &extras) {
            if (!hasPage)
                return false;
            pushed.append({path, extras});
            return true;
        };
        service = std::make_unique<NotificationService>(d);
        // Waiting here lets the listeners attach before a test delivers anything; an earlier
        // signal would be lost.
        if (initialize)
            async::waitFor(service->initialize());
    }
    ~Fixture()
    {
        // The global pointer refers to a member of this object, so it must be cleared before that
        // member goes.
        async::Clock::setInstance(nullptr);
        NotificationService::pendingIncomingCall().reset();
    }
    // Gives a time relative to the manual clock, which the tests leave standing, so an age of
    // exactly 30 or 31 seconds can be set without drift.
    QString ago(int seconds) const { return clock.now().addSecs(-seconds).toString(Qt::ISODateWithMs); }
    // Builds an incoming call from "u2", someone other than the fixture's own "me", so that by
    // default it is not dropped as one's own call.
    QVariantMap call(int ageSeconds, const QString &type = QStringLiteral("incoming_call")) const
    {
        return {{"type", type},
                {"caller_id", "u2"},
                {"call_id", "call-1"},
                {"caller_name", "Ravi"},
                {"created_at", ago(ageSeconds)}};
    }
    // Gives the background handler the same fakes, so a test reads its effects in the usual
    // places. The lock settings are passed in apart, because that handler reads the stored lock
    // list and not the fixture's locked set.
    BackgroundNotificationDeps background(std::shared_ptr<ChatLockSettings> lock = nullptr)
    {
        BackgroundNotificationDeps b;
        b.push = pushLayer;
        b.local = local;
        b.audio = audio;
        b.lockSettings = std::move(lock);
        b.settings = [this]() -> SettingsAccess & { return settings; };
        return b;
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Slots build their own fixture or dependencies, so recorded calls do not carry
// over. Process-wide state does, which is why tests that touch the clock, the pending call, the
// database or the settings store reset it.
class TestNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // This platform's layers: no push service, notifications that cannot show.
    void platformLayers()
    {
        FakeAudio *audio = nullptr;
        NotificationDeps d;
        d.push = std::make_shared<UnavailablePushMessaging>();
        d.local = std::make_shared<SystemLocalNotifications>();
        auto a = std::make_shared<FakeAudio>();
        audio = a.get();
        d.audio = a;
        d.settings = []() -> SettingsAccess & {
            // The dependency returns a reference, so the object must outlive the call; a static
            // does.
            static MemorySettingsAccess s;
            return s;
        };
        d.navigate = [](const QString &, const QVariantMap &) { return false; };
        NotificationService service(d);
        QString refreshed;
        service.onTokenRefresh([&refreshed](const QString &t) { refreshed = t; });

        bool failed = false;
        try {
            async::waitFor(service.initialize());
        } catch (const PushUnavailable &) {
            failed = true;
        }
        // The failed start reaches the caller as an exception, yet the service object must stay
        // usable, and the checks that follow use the same one.
        QVERIFY(failed);
        QVERIFY(!service.hasPushHandle());
        // Without a push handle the token is an empty string rather than a second exception, so
        // callers must treat empty as no token.
        QCOMPARE(async::waitFor(service.getToken()), QString());
        Q_EMIT d.push->tokenRefreshed(QStringLiteral("t")); // no listener was attached
        QVERIFY(refreshed.isEmpty());

        // None of these raise; cancelling the call notification still stops the ring.
        async::waitFor(service.showOngoingCallNotification(QStringLiteral("c1"), QStringLiteral("Ravi"), true, 1));
        async::waitFor(service.cancelOngoingCallNotification());
        async::waitFor(service.cancelCallNotification());
        // Two cancels ran but only one stop is counted: the one for the incoming call silences the
        // ring, the one for the ongoing call does not touch audio.
        QCOMPARE(audio->stops, 1);

        // The layer itself: starts, but show and cancel fail.
        SystemLocalNotifications local;
        async::waitFor(local.initialize({}));
        // The layer reports failure by throwing, so the quiet behaviour above comes from the
        // service catching these errors.
        QVERIFY_THROWS_EXCEPTION(LocalNotificationsUnavailable, async::waitFor(local.show(LocalNotification{})));
        QVERIFY_THROWS_EXCEPTION(LocalNotificationsUnavailable, async::waitFor(local.cancel(1)));
    }

    // The shell's services are the real ones; quick replies go out as plain text.
    void shellWiring()
    {
        nolu::test::FakeService fake;
        // The fake server must be running first, as the environment on the next line needs its
        // origin.
        QVERIFY(fake.start());
        nolu::test::ApiTestEnv env(fake.origin());
        // The local database is shared by the process, so it is reset here and again at the end to
        // keep this chat out of other tests.
        LocalDb::resetForTesting();
        const auto asha = fake.addUser({.username = QStringLiteral("asha")});
        const auto ravi = fake.addUser({.username = QStringLiteral("ravi")});
        // The stored token makes Asha the sender for the request below; she is also a member of
        // the chat.
        async::waitFor(TokenStorage().saveToken(asha.token));
        nolu::test::FakeConversation c;
        c.id = QStringLiteral("c1");
        c.type = QStringLiteral("private");
        c.members = {asha.id, ravi.id};
        fake.state().conversations.insert(c.id, c);

        ShellServices &services = shellServicesProvider();
        // Both sides are cast to the port type before comparing, because converting to a base
        // class may change the address. Equal pointers prove the shell uses the one shared
        // instance.
        QCOMPARE(services.notifications, static_cast<NotificationPort *>(&NotificationService::instance()));
        QCOMPARE(services.share, static_cast<SharePort *>(&ShareService::instance()));
        QCOMPARE(&pushTokenSourceProvider(), static_cast<PushTokenSource *>(&NotificationService::instance()));
        // The shared instance sits on this platform's push layer, so starting it fails, and the
        // token asked for afterwards is empty.
        QVERIFY_THROWS_EXCEPTION(PushUnavailable, async::waitFor(services.notifications->initialize()));
        QCOMPARE(async::waitFor(pushTokenSourceProvider().getToken()), QString());

        async::waitFor(services.messages->sendPlainText(QStringLiteral("c1"), QStringLiteral("on my way")));
        QCOMPARE(fake.state().messages.size(), 1);
        // The server must hold the very words that were sent, which shows a quick reply is not
        // encrypted on its way.
        QCOMPARE(fake.state().messages[0].content, QStringLiteral("on my way"));
        QCOMPARE(fake.state().messages[0].type, QStringLiteral("text"));
        LocalDb::resetForTesting();
    }

    void tokenThroughThePushLayer()
    {
        Fixture f;
        // The handle exists only after a successful start; compare the platform test, where the
        // start fails and the same call gives false.
        QVERIFY(f.service->hasPushHandle());
        QCOMPARE(async::waitFor(f.service->getToken()), QStringLiteral("push-token"));
        QString refreshed;
        f.service->onTokenRefresh([&refreshed](const QString &t) { refreshed = t; });
        // The callback was registered after initialize() and still gets the new token, so the
        // service looks it up when the signal comes.
        Q_EMIT f.pushLayer->tokenRefreshed(QStringLiteral("new"));
        QCOMPARE(refreshed, QStringLiteral("new"));
    }

    void repeatedMessageIdsShowOnce()
    {
        Fixture f;
        const auto message = [](const QString &id) {
            return push({{"conversation_uuid", "c9"}, {"message_id", id}, {"body", "hi"}});
        };
        f.pushLayer->deliver(message(QStringLiteral("m1")));
        f.pushLayer->deliver(message(QStringLiteral("m1")));
        // The second delivery carries the same id and is dropped, although nothing else about the
        // push marks it as a repeat.
        QCOMPARE(f.local->shown.size(), 1);
        // "message_uuid" is the second key for the id.
        f.pushLayer->deliver(push({{"message_uuid", "m1"}}));
        QCOMPARE(f.local->shown.size(), 1);

        // The 101st distinct id empties the set, so an old id shows again.
        for (int i = 2; i <= 100; ++i)
            f.pushLayer->deliver(message(QStringLiteral("m%1").arg(i)));
        // The ids m1 to m100 are now remembered and the set is full but not yet emptied.
        QCOMPARE(f.service->shownMessageIds().size(), 100);
        f.pushLayer->deliver(message(QStringLiteral("m1")));
        // m1 is still known, so the count stays at 100: one for m1 and 99 from the loop.
        QCOMPARE(f.local->shown.size(), 100);
        f.pushLayer->deliver(message(QStringLiteral("m101")));
        // m101 is shown, and the set is then cleared with m101 in it. That makes 101
        // notifications, and the repeated m1 below makes 102. The limit keeps the set small at the
        // price of a rare duplicate.
        QVERIFY(f.service->shownMessageIds().isEmpty());
        f.pushLayer->deliver(message(QStringLiteral("m1")));
        QCOMPARE(f.local->shown.size(), 102);
    }

    void lastOpenedConversationIsSuppressed()
    {
        Fixture f;
        // Messages for the chat the user is looking at need no notification. Both spellings of the
        // chat key below must be matched against this id.
        f.service->setOpenConversationId(QStringLiteral("c1"));
        f.pushLayer->deliver(push({{"conversation_uuid", "c1"}, {"message_id", "a"}}));
        f.pushLayer->deliver(push({{"conversation_id", "c1"}, {"message_id", "b"}}));
        QVERIFY(f.local->shown.isEmpty());
        // The check reads "conversation_uuid" first, the notification "conversationId" first.
        f.pushLayer->deliver(push({{"conversation_uuid", "c2"}, {"conversationId", "c1"}}));
        QCOMPARE(f.local->shown.size(), 1);
        QCOMPARE(json(f.local->shown[0].payload).value("conversationId").toString(), QStringLiteral("c1"));
    }

    // Each row gives a push and the texts expected from it. Title and body are looked up in order:
    // the push's own parts, then the data keys, then fixed words; a locked chat overrides them
    // all.
    void messageTexts_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("ownParts");
        QTest::addColumn<QString>("expectTitle");
        QTest::addColumn<QString>("expectBody");
        QTest::addColumn<QString>("expectName");
        QTest::addColumn<QString>("expectGroup");

        // Flags arrive as text in push data, so the group flag is "1" and not a boolean, and it
        // goes into the payload in the same form.
        const QVariantMap full{{"conversationId", "c1"}, {"title", "T"}, {"body", "B"}, {"is_group", "1"}};
        // clang-format off: one case a line
        QTest::newRow("own parts first") << full << "Own"
                                         << "OwnBody" << false << true << "Own"
                                         << "OwnBody"
                                         << "Own"
                                         << "1";
        QTest::newRow("data keys") << full << ""
                                   << "" << false << false << "T"
                                   << "B"
                                   << "T"
                                   << "1";
        QTest::newRow("sender name, message")
            << QVariantMap{{"conversationId", "c1"}, {"sender_name", "S"}, {"message", "M"}, {"is_group", "0"}} << ""
            << "" << false << false << "S"
            << "M"
            << "S"
            << "0";
        // With no usable key the fixed words apply, and the missing group flag becomes "0".
        QTest::newRow("nothing") << QVariantMap{{"conversationId", "c1"}} << ""
                                 << "" << false << false << "NOLU"
                                 << "New message"
                                 << "NOLU"
                                 << "0";
        // The lock wins even over the push's own title and body. The payload name is masked too,
        // as a tap hands it on; the group flag is kept.
        QTest::newRow("locked") << full << "Own"
                                << "secret" << true << true << "NOLU"
                                << "🔒 1 new message in locked chat"
                                << "Locked Chat"
                                << "1";
        // clang-format on
    }

    void messageTexts()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, locked);
        QFETCH(bool, ownParts);
        Fixture f;
        if (locked)
            f.locked.insert(QStringLiteral("c1"));
        PushMessage m = push(data);
        // Set only when asked: the parts otherwise stay unset, so the empty strings in the table
        // are not taken for a title and a body.
        if (ownParts) {
            m.notificationTitle = title;
            m.notificationBody = body;
        }
        f.pushLayer->deliver(m);
        QCOMPARE(f.local->shown.size(), 1);
        const LocalNotification &n = f.local->shown[0];
        // QTEST compares with the named column of the current row, so these columns need no
        // QFETCH.
        QTEST(n.title, "expectTitle");
        QTEST(n.body, "expectBody");
        // The payload is what comes back on a tap or a reply, so it must carry the chat and the
        // account it was shown for.
        const QVariantMap payload = json(n.payload);
        QCOMPARE(payload.value("conversationId").toString(), QStringLiteral("c1"));
        QTEST(payload.value("name").toString(), "expectName");
        QTEST(payload.value("isGroup").toString(), "expectGroup");
        QCOMPARE(payload.value("userId").toString(), QStringLiteral("me"));
        // A locked chat's notification offers no Reply.
        QCOMPARE(std::any_of(n.actions.cbegin(), n.actions.cend(),
                             [](const NotificationAction &a) { return a.id == QLatin1String("reply"); }),
                 !locked);
    }

    // The message notification as each switch, and the lock, shape it.
    void switchesShapeTheMessageNotification_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("off"); // the switch turned off
        QTest::addColumn<bool>("built");
        QTest::addColumn<QString>("expectBody");
        QTest::addColumn<bool>("sound");

        const QString text = QStringLiteral("meet at six");
        const QString lockedBody = QStringLiteral("🔒 1 new message in locked chat");
        // An empty switch name leaves everything on. Where nothing is built, the body and sound
        // columns are not looked at.
        QTest::newRow("all on") << false << false << "" << true << text << true;
        QTest::newRow("preview off") << false << false << "preview" << true << "New message" << true;
        QTest::newRow("messages off") << false << false << "messages" << false << "" << false;
        // The messages switch covers private chats only; a group message still shows. The two
        // group rows below show the same split the other way round.
        QTest::newRow("messages off, group") << true << false << "messages" << true << text << true;
        QTest::newRow("groups off") << true << false << "groups" << false << "" << false;
        QTest::newRow("groups off, private") << false << false << "groups" << true << text << true;
        QTest::newRow("sound off") << false << false << "sound" << true << text << false;
        QTest::newRow("locked") << false << true << "" << true << lockedBody << true;
        QTest::newRow("locked, preview off") << false << true << "preview" << true << lockedBody << true;
        // The switches decide first whether there is a notification at all; the lock only masks
        // one that is built.
        QTest::newRow("locked group, groups off") << true << true << "groups" << false << "" << false;
    }
    void switchesShapeTheMessageNotification()
    {
        QFETCH(bool, group);
        QFETCH(bool, locked);
        QFETCH(QString, off);
        QFETCH(bool, built);
        Fixture f;
        NotificationSwitches switches;
        // Each switch is on unless the row names it, so at most one is off at a time.
        switches.preview = off != QLatin1String("preview");
        switches.messages = off != QLatin1String("messages");
        switches.groups = off != QLatin1String("groups");
        switches.sound = off != QLatin1String("sound");
        if (locked)
            f.locked.insert(QStringLiteral("c1"));
        // Encrypted, so a preview that is off must not even decrypt it.
        const auto payload = E2eeService::instance().encryptMessage(QStringLiteral("meet at six"), QStringLiteral("c1"));
        QVERIFY(payload);
        const PushMessage m = push({{"conversationId", "c1"}, {"senderName", "Asha"}, {"body", *payload}, {"is_group", group ? "1" : "0"}});
        // Calls the builder directly. An empty result means that a switch suppressed the message,
        // so callers must test it before use.
        const auto direct = messageNotification(m, QStringLiteral("Asha"), QStringLiteral("New message"), locked, switches);
        QCOMPARE(direct.has_value(), built);

        // The service builds the same through its switches.
        f.service.reset();
        // The fixture's own service was dropped first, because it listens to the same push layer
        // and would show the message a second time.
        NotificationDeps d;
        d.push = f.pushLayer;
        d.local = f.local;
        d.audio = f.audio;
        d.settings = [&f]() -> SettingsAccess & { return f.settings; };
        d.isLocked = [&f](const QString &id) { return f.locked.contains(id); };
        d.switches = [switches] { return switches; };
        d.userId = [] { return QStringLiteral("me"); };
        d.navigate = [](const QString &, const QVariantMap &) { return true; };
        f.service = std::make_unique<NotificationService>(d);
        async::waitFor(f.service->initialize());
        f.pushLayer->deliver(m);
        QCOMPARE(f.local->shown.size(), built ? 1 : 0);
        // With nothing shown, reading the first entry below would be out of range.
        if (!built)
            return;
        const LocalNotification &n = f.local->shown[0];
        QTEST(n.body, "expectBody");
        QTEST(n.sound, "sound");
        // The cipher text itself must not appear either, whether the preview is off, the chat is
        // locked or the text was decrypted.
        QVERIFY(!n.body.contains(*payload));
        if (locked) {
            QCOMPARE(n.title, QStringLiteral("NOLU"));
            // Masking the visible title is not enough: the sender's name must be missing from the
            // payload as well.
            QVERIFY(!n.payload.contains(QStringLiteral("Asha")));
        } else {
            QCOMPARE(n.title, QStringLiteral("Asha"));
        }
    }

    // A message push that names no chat may be a locked chat's: masked while
    // any chat is locked, here and in the background handler.
    void messageWithoutChatWhileAChatIsLocked_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("anyLocked");
        QTest::newRow("foreground, nothing locked") << false << false;
        QTest::newRow("foreground, a chat locked") << false << true;
        QTest::newRow("background, nothing locked") << true << false;
        QTest::newRow("background, a chat locked") << true << true;
    }
    void messageWithoutChatWhileAChatIsLocked()
    {
        QFETCH(bool, background);
        QFETCH(bool, anyLocked);
        // In the background rows the service is not started, so the single notification must come
        // from the handler.
        Fixture f(!background);
        auto lock = std::make_shared<nolu::test::MemoryLockSettings>();
        if (anyLocked) {
            // The two paths learn of locks differently: the service asks the callbacks over this
            // set, the background handler reads the stored list. Both are filled, so a row differs
            // only in the path taken.
            f.locked.insert(QStringLiteral("c-locked"));
            lock->values.insert(QString::fromLatin1(ChatLockService::kLockedKey), QJsonArray{QStringLiteral("c-locked")});
        }
        const PushMessage m = push({{"title", "Asha"}, {"body", "secret"}});
        if (background)
            async::waitFor(firebaseMessagingBackgroundHandler(m, f.background(lock)));
        else
            f.pushLayer->deliver(m);
        // Waits up to five seconds for the notification and does not rely on it being there when
        // the call returns.
        QVERIFY(QTest::qWaitFor([&] { return f.local->shown.size() == 1; }, 5000));
        const LocalNotification n = f.local->shown[0];
        QCOMPARE(n.title, anyLocked ? QStringLiteral("NOLU") : QStringLiteral("Asha"));
        // The locked chat is "c-locked" and the push names none, so nothing ties them together;
        // the mask applies because a match cannot be ruled out.
        QCOMPARE(n.body, anyLocked ? NotificationService::kLockedBody : QStringLiteral("secret"));
    }

    void encryptedBodiesAreDecrypted()
    {
        Fixture f;
        // The text is encrypted for chat "c1", and the push names the same chat, so the service
        // has the id it needs to decrypt it.
        const auto payload = E2eeService::instance().encryptMessage(QStringLiteral("hello there"), QStringLiteral("c1"));
        QVERIFY(payload);
        f.pushLayer->deliver(push({{"conversationId", "c1"}, {"body", *payload}}));
        // value() gives an empty notification when the index is missing, so a message that was not
        // shown fails the comparison instead of ending the run.
        QCOMPARE(f.local->shown.value(0).body, QStringLiteral("hello there"));
        // A locked chat never shows it, decrypted or not.
        f.locked.insert(QStringLiteral("c1"));
        f.pushLayer->deliver(push({{"conversationId", "c1"}, {"body", *payload}}));
        QCOMPARE(f.local->shown.value(1).body, QStringLiteral("🔒 1 new message in locked chat"));
    }

    // The rows walk through the reasons not to ring: too old, sent by oneself, the call already
    // placed from here, or refused by the call service.
    void foregroundCalls_data()
    {
        // The limit is inclusive: 30 seconds still rings, 31 does not.
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("currentCall");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("rings");
        // clang-format off: one case a line
        QTest::newRow("30 s old") << 30 << "u2"
                                  << "" << true << true;
        QTest::newRow("31 s old") << 31 << "u2"
                                  << "" << true << false;
        QTest::newRow("from oneself") << 0 << "me"
                                      << "" << true << false;
        QTest::newRow("the call placed here") << 0 << "u2"
                                              << "call-1" << true << false;
        QTest::newRow("not acceptable") << 0 << "u2"
                                        << "" << false << false;
        // clang-format on
    }

    void foregroundCalls()
    {
        QFETCH(int, age);
        QFETCH(QString, caller);
        QFETCH(QString, currentCall);
        QFETCH(bool, accept);
        QFETCH(bool, rings);
        Fixture f;
        f.calls.current = currentCall;
        // Set for all rows, but it matters only where the current call's id equals the pushed
        // "call-1"; with an empty current id the first row still rings.
        f.calls.caller = true;
        f.calls.accept = accept;
        QVariantMap data = f.call(age);
        data.insert("caller_id", caller);
        // Qt fails a test whose expected message does not appear, so it is announced only for the
        // expired row and not for the other silent ones.
        if (!rings && age > 30)
            QTest::ignoreMessage(QtDebugMsg,
                                 "[NotificationService] Suppressing expired call ringing (>30s old): call-1");
        f.pushLayer->deliver(push(data));
        // Route, ringtone and notification go together: a suppressed call must cause none of the
        // three.
        QCOMPARE(f.pushed.size(), rings ? 1 : 0);
        QCOMPARE(f.audio->plays, rings ? 1 : 0);
        QCOMPARE(f.local->shown.size(), rings ? 1 : 0);
        if (!rings)
            return;
        QCOMPARE(f.pushed[0].path, QStringLiteral("/incoming-call/call-1"));
        // The page receives the push data unchanged, so it can read any key the server sent.
        QCOMPARE(f.pushed[0].extras, data);
        QCOMPARE(f.calls.ringing, QStringList{"call-1"});
        // The call is also kept as pending, even though a page already took it.
        QCOMPARE(NotificationService::pendingIncomingCall().value_or(QVariantMap()), data);
        const LocalNotification &n = f.local->shown[0];
        QCOMPARE(n.category, QStringLiteral("call"));
        QCOMPARE(json(n.payload).value("type").toString(), QStringLiteral("incoming_call"));
        QStringList actions;
        for (const auto &a : n.actions)
            actions << a.id;
        // The order matters, as it is the order in which the buttons are handed to the system.
        QCOMPARE(actions, (QStringList{"decline_call", "accept_call"}));
    }

    void callStartTimes()
    {
        Fixture f;
        // A bare number is no date-time: the call counts as fresh.
        QVariantMap data = f.call(0);
        // created_at has to go, since timestamp is read only in its absence.
        data.remove("created_at");
        data.insert("timestamp", "1600000000");
        f.pushLayer->deliver(push(data));
        QCOMPARE(f.pushed.size(), 1);
        // "timestamp" is read when "created_at" is absent.
        data.insert("timestamp", f.ago(40));
        f.pushLayer->deliver(push(data));
        // 40 seconds is over the 30-second limit, so the count stays at one; this proves that
        // timestamp was parsed and used.
        QCOMPARE(f.pushed.size(), 1);
    }

    void groupCallPush()
    {
        Fixture f;
        f.calls.accept = false; // group calls skip the acceptance and age tests
        // An age of 300 seconds would silence a private call ten times over.
        QVariantMap data = f.call(300, QStringLiteral("incoming_group_call"));
        data.insert("conversation_id", "g1");
        data.insert("call_type", "video");
        f.pushLayer->deliver(push(data));
        QCOMPARE(f.pushed.size(), 1);
        QCOMPARE(f.pushed[0].path, QStringLiteral("/group-call/call-1"));
        const QVariantMap extra = f.pushed[0].extras;
        QCOMPARE(extra.value("conversation_id").toString(), QStringLiteral("g1"));
        // The push has no group name, so a fixed title is passed instead.
        QCOMPARE(extra.value("group_name").toString(), QStringLiteral("Group Call"));
        // The page gets a boolean, made from the "video" text under call_type.
        QCOMPARE(extra.value("video").toBool(), true);
        QCOMPARE(f.audio->plays, 1);
    }

    void backgroundHandler()
    {
        // Runs the handler that works without a service: calls, then messages, then locks, then a
        // platform without push. Its rules differ from the foreground in places, so a change to
        // one side should be checked against the other.
        Fixture f(false);
        // No age test here: a 31 s old call still rings.
        async::waitFor(firebaseMessagingBackgroundHandler(push(f.call(31)), f.background()));
        QCOMPARE(f.audio->plays, 1);
        QCOMPARE(f.local->shown.size(), 1);
        // The call is left as pending in process-wide state, where it can be picked up later.
        QCOMPARE(NotificationService::pendingIncomingCall()->value("call_id").toString(), QStringLiteral("call-1"));

        // The own id comes from the settings store.
        f.settings.values.insert(QStringLiteral("nolu_user_uuid"), QStringLiteral("u2"));
        // The caller is "u2", which the settings now name as the own account, so the call is
        // dropped and the count stays at one.
        async::waitFor(firebaseMessagingBackgroundHandler(push(f.call(0)), f.background()));
        QCOMPARE(f.local->shown.size(), 1);

        // Messages: background fallbacks, and locked chats read from the stored lock list.
        auto lock = std::make_shared<nolu::test::MemoryLockSettings>();
        lock->values.insert(QString::fromLatin1(ChatLockService::kLockedKey), QJsonArray{QStringLiteral("c-locked")});
        async::waitFor(firebaseMessagingBackgroundHandler(push({{"conversationId", "c1"}}), f.background(lock)));
        QCOMPARE(f.local->shown.last().title, QStringLiteral("NOLU"));
        // The background wording differs from the foreground's "New message".
        QCOMPARE(f.local->shown.last().body, QStringLiteral("You have a new message"));
        // The chat is named by conversation_uuid here, so the lock test has to know that key as
        // well.
        async::waitFor(firebaseMessagingBackgroundHandler(
            push({{"conversation_uuid", "c-locked"}, {"title", "Asha"}, {"body", "secret"}}), f.background(lock)));
        QCOMPARE(f.local->shown.last().body, QStringLiteral("🔒 1 new message in locked chat"));
        QCOMPARE(json(f.local->shown.last().payload).value("name").toString(), QStringLiteral("Locked Chat"));
        // Now the lock list cannot be read. The handler cannot tell whether "c2" is locked, so the
        // text is held back.
        lock->fail = true;
        async::waitFor(firebaseMessagingBackgroundHandler(push({{"conversationId", "c2"}, {"body", "secret"}}),
                                                          f.background(lock)));
        QVERIFY(f.local->shown.last().body != QLatin1String("secret"));

        // This platform's push layer: the handler fails at its first step.
        auto deps = f.background();
        deps.push = std::make_shared<UnavailablePushMessaging>();
        // The error is passed on to the caller, unlike in the service's show and cancel methods,
        // which swallow theirs.
        QVERIFY_THROWS_EXCEPTION(PushUnavailable, async::waitFor(firebaseMessagingBackgroundHandler(
                                                      push({{"conversationId", "c1"}}), deps)));
    }

    // Tapping or opening allows 120 seconds, inclusive, against 30 for ringing on arrival, so a
    // call that is too old to ring can still be opened.
    void tapAndOpenAgeLimits_data()
    {
        QTest::addColumn<bool>("viaTap");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("opens");
        QTest::newRow("tap 120 s") << true << 120 << true;
        QTest::newRow("tap 121 s") << true << 121 << false;
        QTest::newRow("open 120 s") << false << 120 << true;
        QTest::newRow("open 121 s") << false << 121 << false;
    }

    void tapAndOpenAgeLimits()
    {
        QFETCH(bool, viaTap);
        QFETCH(int, age);
        QFETCH(bool, opens);
        Fixture f;
        // Without a tap callback a tap would be held back for later, so an empty one is installed
        // to have it handled at once.
        f.service->setOnNotificationTap([](const QString &, const QVariant &, const QVariant &) {});
        const QVariantMap data = f.call(age);
        // The two paths log different words, and Qt fails the test if the expected one does not
        // appear; this proves the refusal came from the age test.
        if (!opens)
            QTest::ignoreMessage(QtDebugMsg, viaTap ? "[NotificationService] Tap ignored: incoming call call-1 has "
                                                      "expired (>120s)"
                                                    : "[NotificationService] Open ignored: incoming call call-1 has "
                                                      "expired (>120s)");
        if (viaTap) {
            // A tap hands back the payload as text, so the data goes through JSON here, whereas an
            // opened push delivers the map itself.
            const QString payload = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(data)).toJson());
            // The three parts are the action's id, the payload and the typed text; an empty id
            // means that the notification itself was tapped.
            f.local->respond({QString(), payload, QString()});
        } else {
            f.pushLayer->open(push(data));
        }
        QCOMPARE(f.pushed.size(), opens ? 1 : 0);
        // An expired call must not be marked as ringing either.
        QCOMPARE(f.calls.ringing.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(f.pushed[0].path, QStringLiteral("/incoming-call/call-1"));
    }

    void openWithoutPageLeavesTheCallPending()
    {
        Fixture f;
        f.hasPage = false;
        f.pushLayer->open(push(f.call(5)));
        QVERIFY(f.pushed.isEmpty());
        // Taking the call returns and clears it in one step, so it cannot be opened twice; the
        // next line checks that it is gone.
        QCOMPARE(NotificationService::takePendingIncomingCall()->value("call_id").toString(), QStringLiteral("call-1"));
        QVERIFY(!NotificationService::pendingIncomingCall());
    }

    void messageTapsAndOpens()
    {
        Fixture f;
        QList<QVariantList> taps;
        // A tap before the shell installs its callback is held, then replayed.
        f.local->respond({QString(), QStringLiteral("{\"conversationId\":\"c1\",\"name\":\"Asha\",\"is_group\":\"1\"}"),
                          QString()});
        // Only the payload is stored, and it is read again once the callback is there.
        QVERIFY(f.service->pendingTapPayload());
        f.service->setOnNotificationTap([&taps](const QString &id, const QVariant &name, const QVariant &group) {
            taps.append({id, name, group});
        });
        // The replay happens inside setOnNotificationTap(), so the held payload is already cleared
        // and the tap recorded when it returns.
        QVERIFY(!f.service->pendingTapPayload());
        // The group flag "1" from the payload reaches the callback as a boolean.
        QCOMPARE(taps.value(0), (QVariantList{"c1", "Asha", true}));

        f.local->respond({QString(), QStringLiteral("not json"), QString()});
        f.local->respond({QString(), QStringLiteral("{\"conversationId\":\"c2\"}"), QString()});
        // The text before this one was no JSON and produced no call, so this tap has index 1. Its
        // missing name becomes "Chat" and its missing flag false.
        QCOMPARE(taps.value(1), (QVariantList{"c2", "Chat", false}));

        // Opened from a push: the name falls back to "senderName", then "Chat".
        f.pushLayer->open(push({{"conversation_uuid", "c3"}, {"senderName", "Ravi"}, {"is_group", "0"}}));
        QCOMPARE(taps.value(2), (QVariantList{"c3", "Ravi", false}));
        f.pushLayer->open(push({{"conversation_id", "c4"}, {"sender_name", "ignored"}}));
        // "sender_name" can supply a notification's title but is not read when a push is opened,
        // so the fixed name is used.
        QCOMPARE(taps.value(3), (QVariantList{"c4", "Chat", false}));
        QCOMPARE(taps.size(), 4);
    }

    void ongoingCall()
    {
        Fixture f;
        // The last argument is the start of the call in milliseconds since the epoch, and it must
        // come back unchanged as the notification's time.
        async::waitFor(f.service->showOngoingCallNotification(QStringLiteral("call-9"), QStringLiteral("Ravi"), true,
                                                              1700000000123));
        QCOMPARE(f.local->shown.size(), 1);
        const LocalNotification n = f.local->shown[0];
        QCOMPARE(n.whenMs.value_or(0), 1700000000123);
        QCOMPARE(n.actions.value(0).id, QStringLiteral("end_ongoing_call"));
        QCOMPARE(n.actions.value(0).label, QStringLiteral("End Call"));
        const QVariantMap payload = json(n.payload);
        // The whole map is compared, so an extra key fails as well as a missing one.
        QCOMPARE(payload, (QVariantMap{{"type", "ongoing_call"}, {"call_id", "call-9"}, {"caller_name", "Ravi"}, {"video", true}}));

        // Its tap opens the call screen from the call service's fields.
        f.service->setOnNotificationTap([](const QString &, const QVariant &, const QVariant &) {});
        f.local->respond({QString(), n.payload, QString()});
        QCOMPARE(f.pushed.value(0).path, QStringLiteral("/call/call-9"));
        // The payload says "Ravi", yet the page gets another name: the tap takes the type from the
        // payload but the caller from the call service.
        QCOMPARE(f.pushed.value(0).extras.value("caller_name").toString(), QStringLiteral("NOLU Call"));

        async::waitFor(f.service->cancelCallNotification());
        async::waitFor(f.service->cancelOngoingCallNotification());
        // The two calls use fixed ids, so each can be cancelled without having kept the
        // notification, and cancelling one leaves the other alone.
        QCOMPARE(f.local->cancelled, (QList<int>{NotificationService::kIncomingCallNotificationId,
                                                 NotificationService::kOngoingCallNotificationId}));
        QCOMPARE(f.audio->stops, 1);
    }

    void quickReplies()
    {
        Fixture f;
        QList<QStringList> sent;
        bool fail = false;
        // The callback is a coroutine, so an exception in it reaches the service when the task is
        // awaited. It records the attempt before failing, and reads the flag by reference so the
        // test can change it between replies.
        f.service->setOnNotificationReply([&](const QString &id, const QString &text) -> QCoro::Task<> {
            sent.append({id, text});
            if (fail)
                throw std::runtime_error("offline");
            co_return;
        });
        const QString payload =
            QStringLiteral("{\"conversationId\":\"c1\",\"name\":\"Asha\",\"isGroup\":\"0\",\"userId\":\"me\"}");
        f.local->respond({QStringLiteral("reply"), payload, QStringLiteral("   ")});
        // A reply of spaces alone is dropped without a send.
        QVERIFY(sent.isEmpty());
        f.local->respond({QStringLiteral("reply"), payload, QStringLiteral("  on my way ")});
        // Spaces around the text are trimmed off before it goes out.
        QCOMPARE(sent.value(0), (QStringList{"c1", "on my way"}));
        // A reply that went out must not be kept too, or it would be sent again at the next start.
        QVERIFY(!f.settings.values.contains(NotificationService::kPendingReplyKey));

        // A reply that cannot be sent is kept for the next start.
        fail = true;
        f.local->respond({QStringLiteral("reply"), payload, QStringLiteral("later")});
        // The account is stored with the reply, so that a later start can tell whose it is.
        QCOMPARE(json(f.settings.values.value(NotificationService::kPendingReplyKey)),
                 (QVariantMap{{"conversationId", "c1"}, {"text", "later"}, {"userId", "me"}}));
        // The user is not bothered while the reply is still waiting to go out.
        QVERIFY(f.notices.isEmpty());

        // Neither sent nor kept: the user is told.
        f.settings.failWrites = true;
        // Both ways fail now, sending and storing, and only then is there a notice.
        f.local->respond({QStringLiteral("reply"), payload, QStringLiteral("lost")});
        QCOMPARE(f.notices, QStringList{QStringLiteral("Reply not sent")});
    }

    // A reply goes out only for a chat the gate shows, and only as the
    // account the notification was shown for.
    void replyAsksTheGateAndTheOwner_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("userAtReply");
        QTest::addColumn<bool>("replyOffered");
        QTest::addColumn<bool>("sent");
        QTest::newRow("unlocked") << false << "me" << true << true;
        QTest::newRow("locked") << true << "me" << false << false;
        // Reply was offered because the notification was shown for "me"; the account is compared
        // again when the reply arrives.
        QTest::newRow("another account signed in") << false << "other" << true << false;
        // An empty account counts as a mismatch, so a reply is not sent after signing out.
        QTest::newRow("signed out") << false << "" << true << false;
    }
    void replyAsksTheGateAndTheOwner()
    {
        QFETCH(bool, locked);
        QFETCH(QString, userAtReply);
        QFETCH(bool, sent);
        Fixture f;
        if (locked)
            f.locked.insert(QStringLiteral("c1"));
        QStringList replies;
        f.service->setOnNotificationReply([&](const QString &id, const QString &text) -> QCoro::Task<> {
            replies.append(id + QLatin1Char(':') + text);
            co_return;
        });
        f.pushLayer->deliver(push({{"conversationId", "c1"}, {"title", "Asha"}, {"body", "hi"}}));
        QCOMPARE(f.local->shown.size(), 1);
        // Copied, so its payload can be handed back below whatever else gets shown meanwhile.
        const LocalNotification n = f.local->shown[0];
        const bool offered = std::any_of(n.actions.cbegin(), n.actions.cend(),
                                         [](const NotificationAction &a) { return a.id == QLatin1String("reply"); });
        QTEST(offered, "replyOffered");
        // The platform may still hand back a reply (an older notification).
        f.me = userAtReply;
        // The payload still names "me" as owner, while the service now sees the account set on the
        // line above.
        f.local->respond({QStringLiteral("reply"), n.payload, QStringLiteral("ok")});
        QCOMPARE(replies, sent ? QStringList{QStringLiteral("c1:ok")} : QStringList{});
        // A refused reply is not stored either, as it would otherwise go out at a later start.
        QVERIFY(!f.settings.values.contains(NotificationService::kPendingReplyKey));
        // Refusing is not silent: the user is told that the text was lost.
        QCOMPARE(f.notices, sent ? QStringList{} : QStringList{QStringLiteral("Reply not sent")});
    }

    // Sign-out takes the account's message notifications away, also those
    // another window of the profile showed; another account's and call
    // notifications stay.
    void signOutCancelsMessageNotifications()
    {
        Fixture f;
        f.pushLayer->deliver(push({{"conversationId", "c1"}, {"body", "a"}}));
        f.pushLayer->deliver(push({{"conversationId", "c2"}, {"body", "b"}}));
        QCOMPARE(f.local->shown.size(), 2);
        // Of these, 11 belongs to "me" and 13 names no owner, so both go; 12 is another account's
        // and stays. The ongoing call has no chat in its payload and stays too.
        f.local->active = {{11, QStringLiteral("{\"conversationId\":\"c3\",\"userId\":\"me\"}")},
                           {12, QStringLiteral("{\"conversationId\":\"c4\",\"userId\":\"other\"}")},
                           {13, QStringLiteral("{\"conversationId\":\"c5\"}")},
                           {NotificationService::kOngoingCallNotificationId,
                            QStringLiteral("{\"type\":\"ongoing_call\",\"call_id\":\"x\"}")}};
        async::waitFor(f.service->cancelMessageNotifications(QStringLiteral("me")));
        // Compared as sets, because the order of cancelling is not fixed.
        QCOMPARE(QSet<int>(f.local->cancelled.cbegin(), f.local->cancelled.cend()),
                 (QSet<int>{f.local->shown[0].id, f.local->shown[1].id, 11, 13}));
        // The service's own record must be emptied as well, or a later sign-out would cancel the
        // same ids again.
        QVERIFY(f.service->shownMessageNotifications().isEmpty());

        // Where the system cannot list them, this window's own still go.
        f.local->cancelled.clear();
        // Listing now throws; the service must go on with the ids it recorded itself.
        f.local->listFails = true;
        f.pushLayer->deliver(push({{"conversationId", "c6"}, {"body", "c"}}));
        async::waitFor(f.service->cancelMessageNotifications(QStringLiteral("me")));
        // Only the newest is cancelled, which also shows that the first two were forgotten above.
        QCOMPARE(f.local->cancelled, QList<int>{f.local->shown.last().id});
    }

    // A static-like path without any service: it may only store a reply, not send it. Blank texts
    // and other actions leave the settings untouched.
    void backgroundReplies()
    {
        MemorySettingsAccess settings;
        const QString payload = QStringLiteral("{\"conversationId\":\"c1\",\"userId\":\"u1\"}");
        async::waitFor(notificationBackgroundActionHandler({QStringLiteral("reply"), payload, QStringLiteral(" \t ")},
                                                           settings));
        async::waitFor(notificationBackgroundActionHandler({QStringLiteral("accept_call"), payload, QStringLiteral("x")},
                                                           settings));
        QVERIFY(settings.values.isEmpty());
        async::waitFor(notificationBackgroundActionHandler({QStringLiteral("reply"), payload, QStringLiteral(" one ")},
                                                           settings));
        async::waitFor(notificationBackgroundActionHandler({QStringLiteral("reply"), payload, QStringLiteral("two")},
                                                           settings));
        // Nothing goes to the settings shared by the accounts; the reply is filed under the
        // account that the payload names.
        QVERIFY(settings.values.isEmpty());
        // There is one slot per account, so "two" has replaced "one".
        QCOMPARE(json(settings.accountValues.value("u1").value(NotificationService::kPendingReplyKey)),
                 (QVariantMap{{"conversationId", "c1"}, {"text", "two"}, {"userId", "u1"}}));
        // No guard here: a bad payload ends the handler with its error.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 async::waitFor(notificationBackgroundActionHandler(
                                     {QStringLiteral("reply"), QStringLiteral("nope"), QStringLiteral("hi")}, settings)));
    }

    // A reply typed while the application does not run is kept for the
    // account the notification names, in the settings file, and read when
    // that account is in; without an owner, or unstored, "Reply not sent".
    void backgroundReplyKeptForItsOwner_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<bool>("kept");
        QTest::newRow("owner named") << R"({"conversationId":"c1","userId":"u1"})" << false << true;
        QTest::newRow("no owner") << R"({"conversationId":"c1"})" << false << false;
        // An owner is accepted only in the form of a user id. "u1:x" is refused and not shortened
        // to "u1", so the reply cannot land with a wrong account.
        QTest::newRow("owner not a user id") << R"({"conversationId":"c1","userId":"u1:x"})" << false << false;
        // The owner is fine here but the write fails, which must end in the same notice as a
        // missing owner.
        QTest::newRow("not stored") << R"({"conversationId":"c1","userId":"u1"})" << true << false;
    }
    void backgroundReplyKeptForItsOwner()
    {
        QFETCH(QString, payload);
        QFETCH(bool, failWrite);
        QFETCH(bool, kept);
        nolu::test::ApiTestEnv env;
        // The store is shared by the process, so it is reset before and after; the account is
        // cleared too, so no later row starts signed in.
        SettingsStore::resetForTests();
        SettingsStore::setAccount(QString()); // nobody signed in here
        auto local = std::make_shared<FakeLocal>();
        MemorySettingsAccess failing;
        failing.failWrites = true;
        // The cast gives both branches one type. The usual rows go through the real settings
        // access, so the store can be read back below; the failing one refuses each write.
        SettingsAccess &settings = failWrite ? static_cast<SettingsAccess &>(failing) : settingsAccessProvider();
        async::waitFor(notificationBackgroundActionHandler({QStringLiteral("reply"), payload, QStringLiteral("later")},
                                                           settings, local));
        // A notification appears only when the reply is lost; here it is the sole way to tell the
        // user, as no page is running.
        QCOMPARE(local->shown.size(), kept ? 0 : 1);
        if (!kept)
            QCOMPARE(local->shown[0].title, QStringLiteral("Reply not sent"));

        QVERIFY(SettingsStore::setAccount(QStringLiteral("u2")));
        // The other account is tried first: it must not see a reply kept for "u1".
        QVERIFY(!SettingsStore::obtain()->getString(NotificationService::kPendingReplyKey));
        QVERIFY(SettingsStore::setAccount(QStringLiteral("u1")));
        const auto stored = SettingsStore::obtain()->getString(NotificationService::kPendingReplyKey);
        QCOMPARE(stored.has_value(), kept);
        // Guarded because the optional is empty in the rows where nothing was kept.
        if (kept)
            QCOMPARE(json(*stored), (QVariantMap{{"conversationId", "c1"}, {"text", "later"}, {"userId", "u1"}}));
        SettingsStore::setAccount(QString());
        SettingsStore::resetForTests();
    }
};

// Runs without a display on a core application, which also supplies the event loop that the waits
// on coroutines need.
QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
