/*
 * Checks the home screen's controller with no service or real screens behind it. Each test fills a
 * Rig, whose deps() turns every dependency into a lambda that records the call in the Rig or
 * answers from its fields, and builds a HomeController from that. The test then drives the
 * controller through its public methods, through the event listener the Rig captured, or through a
 * real window's first frame, and reads the result back from the Rig and from signal spies. The
 * lambdas point into the Rig, so it has to be declared before the controller and outlive it.
 */
#include "core/services/placeholders/ShellServices.h"
#include "core/services/placeholders/UpdateCheck.h"
#include "features/conversations/ui/HomeController.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;

namespace {
// One navigation the controller asked for: the route, with ids already encoded into it, and the
// extras handed to the page.
struct Pushed {
    QString path;
    QVariantMap extras;
};

class RecordingUpdateCheck : public UpdateCheckPort {
public:
    // Has no suspension point, so the call is already recorded when the caller gets its task back.
    QCoro::Task<> checkForUpdate(QQuickItem *context, bool silent) override
    {
        calls.append({context, silent});
        co_return;
    }
    QList<QPair<QQuickItem *, bool>> calls;
};

ConversationModel chat(const QString &id, const QString &type = QStringLiteral("private"))
{
    ConversationModel c;
    c.id = id;
    c.type = type;
    return c;
}

// A home controller over recording stand-ins of everything it reaches.
struct Rig {
    // Start-up calls in the order they happened. Several dependencies write to this one list, so a
    // test can compare the order across all of them.
    QStringList steps;
    QList<Pushed> pushed;
    // The call a notification left behind, handed out once by takePendingCall.
    std::optional<QVariantMap> pending;
    int pendingTaken = 0;
    QString ownId = QStringLiteral("me");
    PlaceholderCallService calls;
    RecordingUpdateCheck update;
    EventListener listener;
    int listenersRemoved = 0;
    // The clock the controller sees, fixed at 12:00:00 UTC, so the age of a call depends only on
    // its created_at: 11:59:29 is 31 s old however long the test runs.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

    // Every lambda captures this Rig by address, so the Rig must not be moved or copied once a
    // controller holds the result. A test may change single entries of the returned deps before it
    // builds the controller.
    HomeDeps deps()
    {
        HomeDeps d;
        // Builds a dependency that only notes its name and finishes at once. The name is kept as a
        // bare pointer, which holds because string literals are passed in.
        const auto step = [this](const char *name) {
            return [this, name]() -> QCoro::Task<> {
                steps << QLatin1String(name);
                co_return;
            };
        };
        d.chatLockInit = step("chatLock.init");
        d.ensureContactNames = [this] { steps << QStringLiteral("contactNames.instance"); };
        d.loadConversations = step("conversations.load");
        d.checkAuth = step("auth.checkAuth");
        d.contactNamesInit = step("contactNames.init");
        d.shareReady = [this](QQuickItem *) { steps << QStringLiteral("share.onAppReady"); };
        d.takePendingCall = [this] {
            ++pendingTaken;
            // Empties the field while returning it, so a second take finds nothing; pendingTaken
            // still counts that second attempt.
            return std::exchange(pending, std::nullopt);
        };
        d.ownUserId = [this] { return ownId; };
        d.callService = [this]() -> CallServicePort * { return &calls; };
        // Finishes immediately with an empty result, as if the opened page had closed without an
        // answer, so code waiting for the page goes on at once.
        d.push = [this](QString path, QVariantMap extras) -> QCoro::Task<QVariant> {
            pushed.append({path, extras});
            co_return QVariant();
        };
        // Keeps the listener so that a test can call it directly with an event, in place of a
        // poller.
        d.addGlobalListener = [this](EventListener l, QObject *) {
            steps << QStringLiteral("poller.addGlobalListener");
            listener = std::move(l);
            return EventListenerHandle();
        };
        d.removeGlobalListener = [this](const EventListenerHandle &) { ++listenersRemoved; };
        d.updateCheck = [this]() -> UpdateCheckPort & { return update; };
        // Knows two private chats, a and b, and one group, g. Any other id, such as "missing", is
        // a conversation that does not exist.
        d.findConversation = [](const QString &id) -> std::optional<ConversationModel> {
            if (id == QLatin1String("a") || id == QLatin1String("b"))
                return chat(id);
            if (id == QLatin1String("g"))
                return chat(id, QStringLiteral("group"));
            return std::nullopt;
        };
        d.currentUser = [] { return std::nullopt; };
        d.now = [this] { return now; };
        // Short enough to wait for in a test, yet long enough to see that the update check has not
        // run before the delay is over.
        d.updateDelay = std::chrono::milliseconds(60);
        return d;
    }
};

// Builds the event as the listener receives it, with the call inside payload. Without createdAt
// the key is left out altogether, which is how a call with no time is tested.
QJsonObject incomingCall(const QString &callId, const QString &caller = QStringLiteral("peer"), const QString &createdAt = {})
{
    QJsonObject payload{{"call_id", callId}, {"caller_id", caller}, {"caller_name", "Ravi"}, {"call_type", "video"}};
    if (!createdAt.isEmpty())
        payload.insert("created_at", createdAt);
    return QJsonObject{{"type", "incoming_call"}, {"payload", payload}};
}
} // namespace

class TestHomeController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpRunsInOrder()
    {
        Rig rig;
        HomeController home(rig.deps());
        QSignalSpy lockLoaded(&home, &HomeController::lockListsLoaded);
        home.start(nullptr);
        // These three are done by the time start() returns. The listener is in place before the
        // conversations load, and the remaining steps need the event loop to turn.
        QCOMPARE(rig.steps, (QStringList{"chatLock.init", "contactNames.instance", "poller.addGlobalListener"}));
        QCOMPARE(lockLoaded.size(), 1);
        // Six and not seven: start() was given no item, so there is no first frame and
        // share.onAppReady is not among the steps.
        QTRY_COMPARE(rig.steps.size(), 6);
        QCOMPARE(rig.steps.mid(3), (QStringList{"conversations.load", "auth.checkAuth", "contactNames.init"}));
        // The update check, silent, once the delay is over.
        QVERIFY(rig.update.calls.isEmpty());
        QTRY_COMPARE(rig.update.calls.size(), 1);
        QCOMPARE(rig.update.calls.first().second, true);
    }

    void closingRemovesTheListenerAndDropsTheUpdateCheck()
    {
        Rig rig;
        {
            HomeController home(rig.deps());
            home.start(nullptr);
        }
        QCOMPARE(rig.listenersRemoved, 1);
        // Twice the 60 ms update delay, so a check that outlived the controller would have been
        // recorded by now.
        QTest::qWait(120);
        QVERIFY(rig.update.calls.isEmpty());
    }

    void pendingCallOpensOnceAfterFirstFrame()
    {
        Rig rig;
        rig.pending = QVariantMap{{"call_id", "c9"}, {"caller_id", "peer"}, {"call_type", "audio"}};
        // The notification already marked it ringing: the home screen opens it anyway.
        rig.calls.markIncomingCallRinging(QStringLiteral("c9"));
        QQuickWindow window;
        window.resize(200, 200);
        // Placed in the window's content so that the controller can reach a window, and through it
        // the first frame, from the item it is given.
        QQuickItem item(window.contentItem());
        HomeController home(rig.deps());
        home.start(&item);
        // The window is not shown yet and has drawn nothing, so the pending call has to wait.
        QVERIFY(rig.pushed.isEmpty());
        window.show();
        QTRY_COMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.pushed.first().path, QStringLiteral("/incoming-call/c9"));
        QCOMPARE(rig.pushed.first().extras.value("call_type").toString(), QStringLiteral("audio"));
        QCOMPARE(rig.steps.filter("share.onAppReady").size(), 1);
        // Asks for another frame and then calls the handler by hand: neither may take the pending
        // call a second time.
        window.contentItem()->update();
        QTest::qWait(50);
        home.onFirstFrame();
        QCOMPARE(rig.pendingTaken, 1);
        QCOMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.calls.ringingIncomingCallId, QStringLiteral("c9"));
    }

    // No row here opens a page. The marked column tells apart the calls turned down before the
    // call service is told of them from the one that is marked as ringing first.
    void pendingCallChecks_data()
    {
        QTest::addColumn<QVariantMap>("pending");
        QTest::addColumn<bool>("placing");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("marked");
        QTest::newRow("own caller") << QVariantMap{{"call_id", "c1"}, {"caller_id", "me"}} << false << false << false;
        QTest::newRow("own outgoing") << QVariantMap{{"call_id", "c1"}, {"caller_id", "peer"}} << true << false << false;
        // 11:59:29 against the fixed 12:00:00 is 31 s, one more than the 30 s a call may be old.
        QTest::newRow("31 s old") << QVariantMap{{"call_id", "c1"}, {"created_at", "2024-05-01T11:59:29Z"}} << false << false << false;
        QTest::newRow("no call id: marked, opens nothing") << QVariantMap{{"caller_id", "peer"}} << false << false << true;
    }
    void pendingCallChecks()
    {
        QFETCH(QVariantMap, pending);
        QFETCH(bool, placing);
        QFETCH(bool, opens);
        QFETCH(bool, marked);
        Rig rig;
        rig.pending = pending;
        HomeDeps deps = rig.deps();
        // A call service already holding c1 as the placing side, so a pending c1 is the user's own
        // outgoing call coming back.
        struct Placing : PlaceholderCallService {
            QString callId() const override { return QStringLiteral("c1"); }
            bool isCaller() const override { return true; }
        } placingService;
        // Has to happen before the controller is built, since it is constructed from these deps.
        if (placing)
            deps.callService = [&placingService]() -> CallServicePort * { return &placingService; };
        HomeController home(deps);
        // Called directly, without start() or a window, so only the checks on the call are tested
        // and not the timing.
        home.checkPendingIncomingCall();
        QCOMPARE(rig.pushed.isEmpty(), !opens);
        QCOMPARE(rig.calls.ringingMarkedAt.isValid(), marked);
    }

    void incomingCallEvents()
    {
        Rig rig;
        HomeController home(rig.deps());
        home.start(nullptr);
        QVERIFY(rig.listener);
        // Also an expectation: Qt Test fails the test if this exact message is not printed, so the
        // text must follow the controller's wording.
        QTest::ignoreMessage(QtDebugMsg, "[HomeScreen] Call c2 expired (>30s old). Suppressing incoming ring.");
        rig.listener(incomingCall("c1", "me"));                           // own call
        rig.listener(incomingCall("c2", "peer", "2024-05-01T11:59:29Z")); // 31 s old
        rig.listener(QJsonObject{{"type", "new_message"}, {"payload", QJsonObject{{"call_id", "c4"}}}});
        rig.listener(QJsonObject{{"type", "incoming_call"}, {"payload", "not a map"}});
        // All four events above are dropped, each for its own reason: own caller, too old, another
        // event type, and a payload that is no object.
        QVERIFY(rig.pushed.isEmpty());
        rig.listener(incomingCall("c3", "peer", "2024-05-01T11:59:30Z")); // 30 s: rings
        QCOMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.pushed.first().path, QStringLiteral("/incoming-call/c3"));
        QCOMPARE(rig.pushed.first().extras.value("caller_name").toString(), QStringLiteral("Ravi"));
        // The same call again within 25 s is refused by the call service.
        rig.listener(incomingCall("c3"));
        // The repeated event carries no created_at, so age cannot be what stops it.
        QCOMPARE(rig.pushed.size(), 1);
        rig.listener(incomingCall("c5")); // no time: rings
        QCOMPARE(rig.pushed.size(), 2);
    }

    void selectionSurvivesTabsAndLayouts()
    {
        Rig rig;
        HomeController home(rig.deps());
        QSignalSpy selection(&home, &HomeController::selectionChanged);
        QSignalSpy wide(&home, &HomeController::wideChanged);
        home.setWindowWidth(1280);
        QVERIFY(home.wide());
        QVERIFY(!home.hasSelection());
        home.selectConversation(QStringLiteral("g"));
        QCOMPARE(selection.size(), 1);
        // Selecting the open chat again must not signal, as the count staying at 1 shows.
        home.selectConversation(QStringLiteral("g")); // the same chat is kept
        QCOMPARE(selection.size(), 1);
        home.selectTab(1);
        QCOMPARE(home.selectedTab(), 1);
        QCOMPARE(home.selectedConversationId(), QStringLiteral("g"));
        // The layout turns wide at 800 exactly, so 799 and 800 are the two sides of the limit.
        home.setWindowWidth(799);
        QVERIFY(!home.wide());
        home.setWindowWidth(800);
        QVERIFY(home.wide());
        // One signal per change of layout: narrow to wide at 1280, back at 799, wide again at 800.
        // Tab and selection stay as they were through all of them.
        QCOMPARE(wide.size(), 3);
        QCOMPARE(home.selectedTab(), 1);
        QCOMPARE(home.selectedConversationId(), QStringLiteral("g"));
        const auto args = home.chatArguments();
        QCOMPARE(args.value("groupId").toString(), QStringLiteral("g"));
        QCOMPARE(args.value("embedded").toBool(), true);
        home.selectConversation(QStringLiteral("a"));
        QCOMPARE(selection.size(), 2);
        // An id that findConversation does not know leaves the open chat alone instead of clearing
        // the pane.
        home.selectConversation(QStringLiteral("missing"));
        QCOMPARE(home.selectedConversationId(), QStringLiteral("a"));
        // A tab index out of range is ignored, not clamped to the last tab.
        home.selectTab(7);
        QCOMPARE(home.selectedTab(), 1);
    }

    // The open chat leaves the pane when the list no longer holds it (deleted,
    // here or elsewhere, or left), saying so unless the user left the group
    // here; on Escape; a list not loaded changes nothing.
    void paneClosesAGoneOrClosedChat()
    {
        Rig rig;
        std::function<void()> listChanged;
        std::optional<QStringList> listed = QStringList{"a", "b", "g"};
        QStringList leftHere;
        HomeDeps d = rig.deps();
        d.leftHere = [&](const QString &id) { return leftHere.contains(id); };
        // Three answers: listed, not listed, and nothing at all while the list is not loaded. Only
        // a definite "not listed" may close the chat.
        d.isListed = [&](const QString &id) -> std::optional<bool> {
            if (!listed)
                return std::nullopt;
            return listed->contains(id);
        };
        // Keeps the controller's callback, so the test decides when the list has changed: it edits
        // listed first, then calls listChanged.
        d.watchConversations = [&](QObject *, std::function<void()> changed) { listChanged = std::move(changed); };
        HomeController home(d);
        QSignalSpy gone(&home, &HomeController::selectedChatGone);
        home.setWindowWidth(1280);
        home.selectConversation(QStringLiteral("a"));
        QVERIFY(listChanged);
        listed.reset(); // loading again (a sign-in)
        listChanged();
        QCOMPARE(home.selectedConversationId(), QStringLiteral("a"));
        listed = QStringList{"a", "b", "g"};
        listChanged();
        QCOMPARE(home.selectedConversationId(), QStringLiteral("a"));
        listed = QStringList{"b", "g"};
        // Created after the chat was selected, so it counts only the signal for the pane being
        // emptied.
        QSignalSpy selection(&home, &HomeController::selectionChanged);
        listChanged();
        QVERIFY(!home.hasSelection());
        QCOMPARE(selection.size(), 1);
        QCOMPARE(gone.size(), 1);

        // A group the user left here closes without a notice.
        home.selectConversation(QStringLiteral("g"));
        // Noted before the list drops the group, because the controller asks at the moment it
        // finds the chat gone.
        leftHere << QStringLiteral("g");
        listed = QStringList{"b"};
        listChanged();
        QVERIFY(!home.hasSelection());
        QCOMPARE(gone.size(), 1);

        home.selectConversation(QStringLiteral("b"));
        home.closeConversation();
        QVERIFY(!home.hasSelection());
        QCOMPARE(home.chatArguments(), QVariantMap());
    }

    void paneWidthClamps()
    {
        Rig rig;
        HomeController home(rig.deps());
        QCOMPARE(home.listPaneWidth(), 360.0);
        // The handle moves the width by an offset: 360 - 500 is below the minimum and stops at
        // 280. From there +100 gives 380, and +9000 stops at the maximum of 520.
        home.dragHandle(-500);
        QCOMPARE(home.listPaneWidth(), 280.0);
        home.dragHandle(100);
        home.dragHandle(9000);
        QCOMPARE(home.listPaneWidth(), 520.0);
    }

    // The chip opens only what the Saved Messages rule finds, never a chat
    // named after the user's id.
    void savedMessagesChipOpensOnlyTheOwnConversation()
    {
        Rig rig;
        HomeDeps deps = rig.deps();
        std::optional<QString> found;
        // Reads found anew at each call, so the same controller first meets a missing conversation
        // and then an existing one.
        deps.findSavedMessages = [&found]() -> QCoro::Task<std::optional<QString>> { co_return found; };
        HomeController home(deps);
        QSignalSpy failed(&home, &HomeController::failed);
        home.openSavedMessages();
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(rig.pushed.isEmpty());
        // The slash is deliberate: it must arrive as %2F, or the id would split into two segments
        // of the route.
        found = QStringLiteral("saved/1");
        home.openSavedMessages();
        QTRY_COMPARE(rig.pushed.size(), 1);
        QCOMPARE(rig.pushed.first().path, QStringLiteral("/chat/saved%2F1"));
        QCOMPARE(rig.pushed.first().extras.value("isSavedMessages").toBool(), true);
    }
};

// Starts a GUI application, which the test with a QQuickWindow needs.
QTEST_MAIN(TestHomeController)
#include "tst_homecontroller.moc"
