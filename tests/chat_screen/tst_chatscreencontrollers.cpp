// The conversation screen's behaviour behind its QML: the lock gate, the app
// bar's texts, the search and date chips of the rows, the scroll tracking and
// the composer's typing reports and send.

#include "chat_screen/ChatScreenFixture.h"

#include "core/platform/FakeAppLifecycle.h"
#include "features/chat/ui/ChatDates.h"
#include "features/chat/ui/MessageRowsModel.h"
#include "features/chat/ui/ComposerController.h"
#include "features/chat/ui/MessageListController.h"
#include "features/chat/state/ChatMessageListModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QElapsedTimer>

using namespace nolu;
using namespace nolu::test;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<ChatScreenController> makeController(ChatScreenFixture &f, const QString &name = QStringLiteral("Ben"))
{
    auto c = std::make_unique<ChatScreenController>(f.services());
    c->setProperty("conversationId", f.env.chatId);
    c->setProperty("name", name);
    c->setProperty("otherUserId", f.env.ben.id);
    return c;
}

// Starts an unlocked chat and waits for its first load.
bool startAndLoad(ChatScreenController &c)
{
    QSignalSpy started(&c, &ChatScreenController::sessionStarted);
    c.start();
    return started.wait(5000);
}

MessageModel message(const QString &id, const QString &text, const QString &createdAt, const QString &sender = {})
{
    MessageModel m;
    m.id = id;
    if (!text.isNull())
        m.text = text;
    m.createdAt = createdAt;
    if (!sender.isEmpty())
        m.sender = MessageSender{sender, std::nullopt, std::nullopt, std::nullopt};
    return m;
}

// A local wall-clock time as the service writes it (UTC with a designator).
QString localIso(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

class TestChatScreenControllers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unlockDecision_data()
    {
        QTest::addColumn<bool>("biometricEnabled");
        QTest::addColumn<bool>("biometricAvailable");
        QTest::addColumn<bool>("biometricAnswer");
        QTest::addColumn<bool>("hasPasscode");
        QTest::addColumn<bool>("passcodeAnswer");
        QTest::addColumn<bool>("unlocks");
        QTest::addColumn<bool>("prompts");
        QTest::addColumn<bool>("asksPasscode");
        //                                  bioOn  bioAvail bioOk  code   codeOk unlocks prompt dialog
        // A lock with no means of unlocking (as an earlier version could store it) stays shut.
        QTest::newRow("no means at all") << false << false << false << false << false << false << false << false;
        QTest::newRow("biometric accepted") << true << true << true << false << false << true << true << false;
        QTest::newRow("biometric refused, no code") << true << true << false << false << false << false << true << false;
        QTest::newRow("biometric missing, no code") << true << false << false << false << false << false << false << false;
        QTest::newRow("biometric refused, code right") << true << true << false << true << true << true << true << true;
        QTest::newRow("biometric missing, code right") << true << false << false << true << true << true << false << true;
        QTest::newRow("code only, cancelled") << false << false << false << true << false << false << false << true;
        QTest::newRow("code only, right") << false << true << true << true << true << true << false << true;
    }

    void unlockDecision()
    {
        QFETCH(bool, biometricEnabled);
        QFETCH(bool, biometricAvailable);
        QFETCH(bool, biometricAnswer);
        QFETCH(bool, hasPasscode);
        QFETCH(bool, passcodeAnswer);
        QFETCH(bool, unlocks);
        QFETCH(bool, prompts);
        QFETCH(bool, asksPasscode);

        ChatScreenFixture f;
        f.env.seed(f.env.ben.id, QStringLiteral("secret"), 10);
        NotificationService::instance().setOpenConversationId(QString());
        // Stored as any version may have left it, then loaded.
        f.lockSettings->values.insert(ChatLockService::kLockedKey, QJsonArray{f.env.chatId});
        f.lockSettings->values.insert(ChatLockService::kBiometricKey, biometricEnabled);
        if (hasPasscode)
            f.lockSettings->values.insert(ChatLockService::kPasscodeKey,
                                          ChatLockService::makePasscodeRecord(QStringLiteral("2468"), 1000));
        async::waitFor(f.lock.init());
        f.prompt->available = biometricAvailable;
        f.prompt->answer = biometricAnswer;

        auto c = makeController(f);
        QSignalSpy dialog(c.get(), &ChatScreenController::passcodeRequested);
        QSignalSpy gate(c.get(), &ChatScreenController::gateChanged);
        c->start();
        QVERIFY(c->isLockedChat());
        QVERIFY(c->locked());
        c->requestUnlock();
        // The attempt ends, or waits on the dialog.
        QTRY_VERIFY(!c->authenticating() || !dialog.isEmpty());
        QCOMPARE(dialog.size(), asksPasscode ? 1 : 0);
        if (asksPasscode) {
            QVERIFY(!async::waitFor(c->submitPasscodeTask(QStringLiteral("24680"))));
            if (passcodeAnswer)
                QVERIFY(async::waitFor(c->submitPasscodeTask(QStringLiteral("2468"))));
            c->passcodeDialogClosed(passcodeAnswer);
        }
        QCOMPARE(f.prompt->reasons.size(), prompts ? 1 : 0);
        if (prompts)
            QCOMPARE(f.prompt->reasons.first(), QStringLiteral("Unlock \"Ben\" to view messages"));
        QVERIFY(!c->authenticating());
        QCOMPARE(c->locked(), !unlocks);

        if (!unlocks) {
            // Nothing of the chat was touched: no holder, no request, no mark.
            QTest::qWait(100);
            QCOMPARE(f.family.size(), 0);
            QCOMPARE(f.messageRequests(), 0);
            QVERIFY(NotificationService::instance().openConversationId() != f.env.chatId);
            QVERIFY(!c->session());
            // A further attempt is possible.
            f.prompt->available = true;
            f.prompt->answer = true;
            if (!f.lock.hasPasscode())
                async::waitFor(f.lock.setPasscode(QStringLiteral("2468")));
            async::waitFor(f.lock.setBiometricEnabled(true));
            c->requestUnlock();
            if (hasPasscode && !f.prompt->answer)
                c->passcodeDialogClosed(true);
            QTRY_VERIFY(!c->locked());
        }
        QCOMPARE(NotificationService::instance().openConversationId(), f.env.chatId);
        QTRY_VERIFY(c->session());
        QVERIFY(f.env.fake.waitForRequest("GET", QStringLiteral("/messages")));
        QTRY_COMPARE(c->session()->messages()->count(), 1);
    }

    void openChatMarksConversationAndLoads()
    {
        ChatScreenFixture f;
        f.env.seed(f.env.ben.id, QStringLiteral("hi"), 10);
        auto c = makeController(f);
        NotificationService::instance().setOpenConversationId(QString());
        c->start();
        // The mark is set at once, the load follows.
        QCOMPARE(NotificationService::instance().openConversationId(), f.env.chatId);
        QVERIFY(!c->locked());
        QVERIFY(startAndLoad(*c) || c->session());
        QTRY_COMPARE(c->rows()->count(), 1);
    }

    // The chat lives as long as its screen, and marks read only what is read:
    // an open chat in an active window reads every message, the newest
    // included; an inactive window reads nothing until it is active again; a
    // closed chat neither polls nor reads, however long time runs.
    void readsOnlyWhileTheChatIsReadAndNothingOnceClosed()
    {
        ChatScreenFixture f;
        FakeAppLifecycle lifecycle;
        ChatProviderFamily family([&](const QString &id) {
            auto holder = f.env.client->chat(id, f.env.asha.id);
            holder->setPollPeriod(100ms);
            return holder;
        });
        ChatScreenServices services = f.services();
        services.family = &family;
        services.lifecycle = &lifecycle;
        const auto status = [&](const QString &id) {
            for (const auto &m : f.env.fake.state().messages)
                if (m.id == id)
                    return m.status;
            return QString();
        };
        const auto reads = [&] { return f.env.fake.requestCount("PATCH", QStringLiteral("/messages/bulk-status")); };
        const QString first = f.env.seed(f.env.ben.id, QStringLiteral("first"), 10);

        auto c = std::make_unique<ChatScreenController>(services);
        c->setProperty("conversationId", f.env.chatId);
        c->setProperty("otherUserId", f.env.ben.id);
        QVERIFY(startAndLoad(*c));
        QVERIFY(c->reading());
        QTRY_COMPARE(status(first), QStringLiteral("read"));

        // Newest messages arrive by the poll while the chat is read: each ends
        // read, none is taken back to "delivered" by its own delivery report.
        QStringList newest;
        for (int i = 0; i < 3; ++i) {
            newest << f.env.seed(f.env.ben.id, QStringLiteral("new %1").arg(i));
            QTRY_COMPARE(c->rows()->count(), i + 2);
        }
        QVERIFY(f.env.fake.waitForRequest("PATCH", QStringLiteral("/messages/:id/status"), 3));
        QTRY_COMPARE(status(newest.last()), QStringLiteral("read"));
        QTest::qWait(300);
        for (const QString &id : newest)
            QCOMPARE(status(id), QStringLiteral("read"));

        // Another window has the focus: what arrives is delivered, not read.
        lifecycle.drive(AppLifecycleState::Inactive);
        QVERIFY(!c->reading());
        const int readsBefore = reads();
        const QString unseen = f.env.seed(f.env.ben.id, QStringLiteral("while away"));
        QTRY_COMPARE(c->rows()->count(), 5);
        QTRY_COMPARE(status(unseen), QStringLiteral("delivered"));
        QTest::qWait(300);
        QCOMPARE(reads(), readsBefore);
        QCOMPARE(status(unseen), QStringLiteral("delivered"));
        lifecycle.drive(AppLifecycleState::Resumed);
        QTRY_COMPARE(status(unseen), QStringLiteral("read"));

        // Closed: the holder stays for a quick reopen, without poll, listener or mark.
        QPointer<ChatNotifier> holder = c->session()->notifier();
        c.reset();
        QVERIFY(holder);
        QVERIFY(!holder->isOpen());
        QVERIFY(!holder->isPolling());
        QVERIFY(!holder->isListening());
        QVERIFY(!holder->isRead());
        QVERIFY(NotificationService::instance().openConversationId() != f.env.chatId);
        QTest::qWait(150); // a tick begun before the close ends
        const int pagesAfterClose = f.messageRequests();
        const int readsAfterClose = reads();
        const QString later = f.env.seed(f.env.ben.id, QStringLiteral("after leaving"));
        QTest::qWait(600); // six poll periods
        QCOMPARE(f.messageRequests(), pagesAfterClose);
        QCOMPARE(reads(), readsAfterClose);
        QCOMPARE(status(later), QStringLiteral("sent"));
        // Events of the conversation no longer reach it either.
        QVERIFY(f.env.client->pollEvents());
        QCOMPARE(holder->state().messages.size(), 5);
        QCOMPARE(status(later), QStringLiteral("sent"));

        // Reopened: the cached state shows at once, then the chat is read again.
        auto again = std::make_unique<ChatScreenController>(services);
        again->setProperty("conversationId", f.env.chatId);
        again->setProperty("otherUserId", f.env.ben.id);
        QVERIFY(startAndLoad(*again));
        QCOMPARE(again->session()->notifier(), holder.data());
        QTRY_COMPARE(again->rows()->count(), 6);
        QTRY_COMPARE(status(later), QStringLiteral("read"));
        QVERIFY(holder->isPolling());
    }

    // "Chat cleared" is said only for a clear the service took; a refusal
    // keeps the messages (here and in the cache) and shows its error.
    void clearSaysClearedOnlyWhenTheServiceTookIt_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << 200 << QString();
        QTest::newRow("refused") << 422 << QStringLiteral("Not allowed to clear");
        QTest::newRow("unreachable") << 0 << QStringLiteral("No internet connection.");
    }
    void clearSaysClearedOnlyWhenTheServiceTookIt()
    {
        QFETCH(int, answer);
        QFETCH(QString, error);
        ChatScreenFixture f;
        f.env.seed(f.env.ben.id, QStringLiteral("one"), 20);
        f.env.seed(f.env.asha.id, QStringLiteral("two"), 10);
        auto c = makeController(f);
        QVERIFY(startAndLoad(*c));
        QTRY_COMPARE(c->rows()->count(), 2);
        if (answer == 0)
            f.env.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id/clear"), Override::drop());
        else if (answer != 200)
            f.env.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id/clear"),
                                     Override::json(answer, FakeService::failBody(error)).once());
        QSignalSpy cleared(c.get(), &ChatScreenController::chatCleared);
        c->clearChat();
        QVERIFY(f.env.fake.waitForRequest("DELETE", QStringLiteral("/conversations/:id/clear")));
        if (answer == 200) {
            QVERIFY(cleared.wait(3000));
            QCOMPARE(c->rows()->count(), 0);
            QTRY_VERIFY(f.env.cached().isEmpty());
            QCOMPARE(c->session()->error(), QString());
            return;
        }
        QTRY_COMPARE(c->session()->error(), error);
        QTest::qWait(100);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(c->rows()->count(), 2);
        QCOMPARE(f.env.cached().size(), 2);
    }

    void subtitleRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other"); // "ben", "me" or ""
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("typing");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("kind");

        const QString own = QStringLiteral("Message yourself • Notes & bookmarks");
        // clang-format off: one case a line
        QTest::newRow("saved flag") << "Ben"
                                    << "ben" << true << false << true << true << "Saved Messages (You)" << own << "hint";
        QTest::newRow("saved by name, no peer") << "Saved Messages"
                                                << "" << false << false << false << false
                                                << "Saved Messages (You)" << own << "hint";
        QTest::newRow("(You) with own id") << "Asha (You)"
                                           << "me" << false << false << false << false
                                           << "Saved Messages (You)" << own << "hint";
        QTest::newRow("peer named (You)") << "Ben (You)"
                                          << "ben" << false << false << false << true << "Ben (You)"
                                          << "Online"
                                          << "online";
        QTest::newRow("peer typing beats online") << "Ben"
                                                  << "ben" << false << false << true << true << "Ben"
                                                  << "✎ typing..."
                                                  << "typing";
        QTest::newRow("peer online") << "Ben"
                                     << "ben" << false << false << false << true << "Ben"
                                     << "Online"
                                     << "online";
        QTest::newRow("peer offline") << "Ben"
                                      << "ben" << false << false << false << false << "Ben"
                                      << "tap for info"
                                      << "hint";
        QTest::newRow("group typing") << "Team"
                                      << "" << false << true << true << false << "Team"
                                      << "✎ typing..."
                                      << "typing";
        QTest::newRow("group never online") << "Team"
                                            << "" << false << true << false << true << "Team"
                                            << "Group · tap for info"
                                            << "group";
        // clang-format on
    }

    void subtitleRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, other);
        QFETCH(bool, saved);
        QFETCH(bool, group);
        QFETCH(bool, typing);
        QFETCH(bool, online);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, kind);

        ChatScreenFixture f;
        auto c = makeController(f, name);
        c->setProperty("otherUserId", other == u"ben" ? f.env.ben.id : other == u"me" ? f.env.asha.id
                                                                                      : QString());
        c->setProperty("isSavedMessages", saved);
        c->setProperty("isGroup", group);
        QVERIFY(startAndLoad(*c));
        ChatNotifier *n = c->session()->notifier();
        if (online)
            n->onEvent(f.env.event(QStringLiteral("user_online"), {{QStringLiteral("user_id"), f.env.ben.id}}));
        if (typing)
            n->onEvent(f.env.event(QStringLiteral("typing"), {{QStringLiteral("user_id"), f.env.ben.id}}));
        QCOMPARE(c->title(), title);
        QCOMPARE(c->subtitle(), subtitle);
        QCOMPARE(c->subtitleKind(), kind);
        QCOMPARE(c->online(), online && !group && title != u"Saved Messages (You)");
    }

    void searchFiltersLoadedMessages()
    {
        ChatMessageListModel source;
        MessageRowsModel rows;
        QAbstractItemModelTester tester(&rows);
        rows.setSourceModel(&source);
        source.setMessages({message("1", "Hello World", "2024-05-01T10:00:00Z"), message("2", "bye", "2024-05-01T10:01:00Z"),
                            message("3", QString(), "2024-05-01T10:02:00Z"), message("4", "say HELLO", "2024-05-01T10:03:00Z")});
        QCOMPARE(rows.count(), 4);
        rows.setQuery(QStringLiteral("hElLo"));
        QCOMPARE(rows.count(), 2);
        QCOMPARE(rows.index(0, 0).data(ChatMessageListModel::IdRole).toString(), QStringLiteral("1"));
        QCOMPARE(rows.index(1, 0).data(ChatMessageListModel::IdRole).toString(), QStringLiteral("4"));
        // The first shown row gets its chip even when its day began earlier.
        QVERIFY(rows.index(0, 0).data(MessageRowsModel::ShowDateChipRole).toBool());
        rows.setQuery(QStringLiteral("nothing like this"));
        QCOMPARE(rows.count(), 0);
        rows.setQuery(QString());
        QCOMPARE(rows.count(), 4); // the message without text is back too
    }

    void chipTable_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::LocalTime);
        Q_UNUSED(now);
        QTest::newRow("first row") << QString() << localIso(2024, 5, 10, 9, 0) << true << true << "Today";
        QTest::newRow("first row unparsable") << QString() << "yesterday-ish" << true << true << "";
        QTest::newRow("same local day") << localIso(2024, 5, 10, 0, 5) << localIso(2024, 5, 10, 23, 55) << false
                                        << false << "Today";
        QTest::newRow("across local midnight") << localIso(2024, 5, 8, 23, 59) << localIso(2024, 5, 9, 0, 1) << false
                                               << true << "Yesterday";
        QTest::newRow("older day") << localIso(2024, 3, 4, 10, 0) << localIso(2024, 3, 5, 10, 0) << false << true
                                   << "5/3/2024";
        QTest::newRow("blank for T") << QString()
                                     << QDateTime(QDate(2024, 5, 10), QTime(8, 0), Qt::LocalTime).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"))
                                     << true << true << "Today";
        QTest::newRow("unparsable previous") << "garbage" << localIso(2024, 5, 1, 10, 0) << false << false << "1/5/2024";
        QTest::newRow("unparsable current") << localIso(2024, 5, 1, 10, 0) << "" << false << false << "";
    }

    void chipTable()
    {
        QFETCH(QString, previous);
        QFETCH(QString, current);
        QFETCH(bool, first);
        QFETCH(bool, chip);
        QFETCH(QString, label);
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(ChatDates::startsDay(previous, current, first), chip);
        QCOMPARE(ChatDates::formatDate(current, now), label);
    }

    void chipsFollowRowsInsertedAbove()
    {
        ChatMessageListModel source;
        MessageRowsModel rows;
        QAbstractItemModelTester tester(&rows);
        rows.setSourceModel(&source);
        source.setMessages({message("b", "later", localIso(2024, 5, 10, 9, 0), "ben")});
        QVERIFY(rows.index(0, 0).data(MessageRowsModel::ShowDateChipRole).toBool());
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // An earlier page on the same day: the old first row loses its chip.
        source.setMessages({message("a", "earlier", localIso(2024, 5, 10, 8, 0), "ben"),
                            message("b", "later", localIso(2024, 5, 10, 9, 0), "ben")});
        QVERIFY(rows.index(0, 0).data(MessageRowsModel::ShowDateChipRole).toBool());
        QVERIFY(!rows.index(1, 0).data(MessageRowsModel::ShowDateChipRole).toBool());
        bool told = false;
        for (const auto &args : changed)
            told |= args.at(0).toModelIndex().row() <= 1 && args.at(1).toModelIndex().row() >= 1;
        QVERIFY2(told, "the view was not told that row 1 changed");
        // Same sender twice: only the last of the run shows its avatar.
        QVERIFY(!rows.index(0, 0).data(MessageRowsModel::LastOfRunRole).toBool());
        QVERIFY(rows.index(1, 0).data(MessageRowsModel::LastOfRunRole).toBool());
    }

    void scrolledUpToggleAt80px()
    {
        ChatScreenFixture f;
        f.env.seed(f.env.ben.id, QStringLiteral("one"), 30);
        auto c = makeController(f);
        QVERIFY(startAndLoad(*c));
        MessageListController list;
        list.setSession(c->session());
        QSignalSpy toggles(&list, &MessageListController::atBottomChanged);
        QSignalSpy loads(&list, &MessageListController::loadMoreRequested);

        list.onScroll(1000 - 80, 1000);
        QVERIFY(list.atBottom());
        QCOMPARE(toggles.size(), 0);
        list.onScroll(1000 - 81, 1000);
        QVERIFY(!list.atBottom());
        QCOMPARE(toggles.size(), 1);
        // Scrolled up: a message from ben is counted.
        c->session()->notifier()->onEvent(f.env.event(
            QStringLiteral("new_message"),
            {{QStringLiteral("message"), f.env.messageJson(QStringLiteral("m2"), f.env.ben.id, QStringLiteral("two"))}}));
        QTRY_COMPARE(c->session()->newMessagesWhileScrolled(), 1);
        list.onScroll(1000 - 80, 1000);
        QVERIFY(list.atBottom());
        QCOMPARE(toggles.size(), 2);
        QCOMPARE(c->session()->newMessagesWhileScrolled(), 0);
        QCOMPARE(loads.size(), 0);
        list.onScroll(201, 1000);
        QCOMPARE(loads.size(), 0);
        list.onScroll(200, 1000);
        QCOMPARE(loads.size(), 1);
        // The view's word that it rests at its top holds over an offset taken
        // from an estimated origin.
        list.onScroll(900, 1000, true);
        QCOMPARE(loads.size(), 2);
    }

    // A newest page that lands late, after the reader scrolled up from the
    // cached list, moves the view nowhere: only the cached list's own
    // scroll to the end is asked for.
    void latePageLeavesTheReaderWhereTheyScrolled()
    {
        ChatScreenFixture f;
        for (int i = 0; i < 60; ++i)
            f.env.seed(f.env.ben.id, QStringLiteral("m%1").arg(i), 2000 - i);
        {
            auto first = makeController(f); // fills the cache
            QVERIFY(startAndLoad(*first));
        }
        f.env.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(800).once());
        auto c = makeController(f);
        QSignalSpy toEnd(c.get(), &ChatScreenController::scrollToBottomRequested);
        QSignalSpy started(c.get(), &ChatScreenController::sessionStarted);
        c->start();
        QTRY_VERIFY(c->session() && c->session()->messages()->count() > 0);
        QTRY_COMPARE(toEnd.size(), 1); // the cached list
        MessageListController list;
        list.setSession(c->session());
        list.onScroll(0, 4000);
        list.onScroll(900, 4000); // read further up
        QTRY_COMPARE(started.size(), 1);
        QTest::qWait(100);
        QCOMPARE(toEnd.size(), 1);
    }

    // One older page per reach of the top: resting there asks for no next
    // one (the view shows the page above its rows); scrolled away, a
    // landing page asks for nothing.
    void restingAtTopKeepsPaging()
    {
        ChatScreenFixture f;
        for (int i = 0; i < 170; ++i)
            f.env.seed(f.env.ben.id, QStringLiteral("m%1").arg(i), 2000 - i);
        auto c = makeController(f);
        QVERIFY(startAndLoad(*c));
        QTRY_COMPARE(c->session()->messages()->count(), 50);
        MessageListController list;
        list.setSession(c->session());

        // Scrolled away before the page lands: it asks for no next one.
        list.onScroll(0, 4000);
        list.onScroll(900, 4000);
        QTRY_COMPARE(c->session()->messages()->count(), 100);
        QTest::qWait(300);
        QCOMPARE(c->session()->messages()->count(), 100);
        QVERIFY(c->session()->hasMore());

        // Back at the top and resting there, or moving on within it: one
        // page per reach of the top, not page after page.
        list.onScroll(0, 4000);
        QTRY_COMPARE(c->session()->messages()->count(), 150);
        list.onScroll(100, 4000);
        QTest::qWait(300);
        QCOMPARE(c->session()->messages()->count(), 150);
        // Away and back: the next, until the end.
        list.onScroll(900, 4000);
        list.onScroll(0, 4000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->session()->hasMore(), 10000);
        QCOMPARE(c->session()->messages()->count(), 170);
    }

    void typingReportTiming()
    {
        // 3 s idle and 2 s between edits, scaled down by five.
        ComposerController composer;
        composer.setTypingIdle(600ms);
        QSignalSpy reports(&composer, &ComposerController::typingReported);
        QElapsedTimer sinceB;

        composer.textEdited(QStringLiteral("a"));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.at(0).at(0).toBool(), true);
        QTest::qWait(400);
        composer.textEdited(QStringLiteral("ab"));
        sinceB.start();
        QCOMPARE(reports.size(), 1); // true only once
        // Past 600 ms after "a" but not after "b": still typing.
        QTest::qWait(350);
        QCOMPARE(reports.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, 2000);
        QCOMPARE(reports.at(1).at(0).toBool(), false);
        QVERIFY2(sinceB.elapsed() >= 550, qPrintable(QString::number(sinceB.elapsed())));
        QVERIFY(!composer.isTyping());

        // Emptying the field: false at once and again when the timer fires.
        reports.clear();
        composer.textEdited(QStringLiteral("x"));
        composer.textEdited(QString());
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(1).at(0).toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 3, 2000);
        QCOMPARE(reports.at(2).at(0).toBool(), false);

        // White space reports typing but cannot be sent.
        reports.clear();
        composer.textEdited(QStringLiteral("  \n"));
        QCOMPARE(reports.size(), 1);
        QVERIFY(!composer.canSend());
        QVERIFY(!composer.send());

        // An emoji from the panel is no edit: send shows, nothing is reported.
        ComposerController other;
        QSignalSpy otherReports(&other, &ComposerController::typingReported);
        other.textEdited(QStringLiteral("😀"), false);
        QVERIFY(other.canSend());
        QCOMPARE(otherReports.size(), 0);
    }

    void sendTrimsKeepsInnerNewlinesAndResets()
    {
        ChatScreenFixture f;
        const QString benMessage = f.env.seed(f.env.ben.id, QStringLiteral("question?"), 30);
        auto c = makeController(f);
        QVERIFY(startAndLoad(*c));
        ComposerController composer;
        composer.setSession(c->session());
        composer.setReplyTo(benMessage);
        QVERIFY(composer.hasReply());
        QCOMPARE(composer.replySender(), QStringLiteral("ben"));
        QCOMPARE(composer.replyText(), QStringLiteral("question?"));
        composer.setShowEmoji(true);
        composer.textEdited(QStringLiteral("  line one\n  line two \n\n "));
        QSignalSpy cleared(&composer, &ComposerController::clearRequested);
        QSignalSpy finished(&composer, &ComposerController::sendFinished);
        QVERIFY(composer.send());
        // The optimistic message carries the reply reference.
        const MessageModel pending = c->session()->notifier()->state().messages.last();
        QVERIFY(pending.isPending);
        QVERIFY(pending.replyTo);
        QCOMPARE(pending.replyTo->id, benMessage);
        QCOMPARE(pending.replyTo->senderName.value_or(QString()), QStringLiteral("ben"));
        QCOMPARE(pending.replyTo->text.value_or(QString()), QStringLiteral("question?"));
        QCOMPARE(pending.text.value_or(QString()), QStringLiteral("line one\n  line two"));
        // A swipe on the message still being sent answers nothing: its id is only ours.
        composer.setReplyTo(pending.id);
        QVERIFY(!composer.hasReply());

        QCOMPARE(cleared.size(), 1);
        QVERIFY(composer.text().isEmpty());
        QVERIFY(!composer.canSend());
        QVERIFY(!composer.hasReply());
        QVERIFY(!composer.showEmoji());
        QVERIFY(!composer.isTyping());
        QVERIFY(finished.wait(5000));
        QVERIFY(finished.at(0).at(0).toBool());

        const auto sent = f.env.fake.lastRequest("POST", QStringLiteral("/messages"));
        QVERIFY(sent);
        const QString content = sent->object().value(QStringLiteral("content")).toString();
        QCOMPARE(f.env.e2ee->decryptMessage(content, f.env.chatId), QStringLiteral("line one\n  line two"));
        QCOMPARE(sent->object().value(QStringLiteral("reply_to_uuid")).toString(), benMessage);
        QCOMPARE(c->session()->notifier()->state().messages.last().text.value_or(QString()),
                 QStringLiteral("line one\n  line two"));
    }

    // What was typed stays with its conversation while screens come and go
    // (each open makes a new composer); a send or a sign-out empties it.
    void draftStaysWithItsConversation()
    {
        ChatScreenFixture f;
        const QString other = QStringLiteral("another-chat");
        const auto composerOn = [&](const QString &conversationId) {
            auto session = std::make_unique<ChatSession>(f.family);
            session->setConversationId(conversationId);
            auto composer = std::make_unique<ComposerController>();
            composer->setSession(session.get());
            return std::make_pair(std::move(session), std::move(composer));
        };
        {
            auto [session, composer] = composerOn(f.env.chatId);
            QVERIFY(composer->text().isEmpty());
            composer->textEdited(QStringLiteral("half a thought"));
        }
        {
            auto [session, composer] = composerOn(other);
            QVERIFY(composer->text().isEmpty());
            composer->textEdited(QStringLiteral("elsewhere"));
        }
        {
            // The composer may get its session before the session its chat.
            ChatSession session(f.family);
            ComposerController composer;
            composer.setSession(&session);
            QSignalSpy restored(&composer, &ComposerController::draftRestored);
            session.setConversationId(f.env.chatId);
            QCOMPARE(composer.text(), QStringLiteral("half a thought"));
            QCOMPARE(restored.size(), 1);
            QCOMPARE(restored.at(0).at(0).toString(), QStringLiteral("half a thought"));
            QVERIFY(composer.canSend());
            // Emptied by the user: nothing comes back.
            composer.textEdited(QString());
        }
        QVERIFY(composerOn(f.env.chatId).second->text().isEmpty());
        QCOMPARE(composerOn(other).second->text(), QStringLiteral("elsewhere"));
        {
            // Typed before the session had its chat: kept, and kept for the chat.
            ChatSession session(f.family);
            ComposerController composer;
            composer.setSession(&session);
            QSignalSpy restored(&composer, &ComposerController::draftRestored);
            composer.textEdited(QStringLiteral("early"));
            session.setConversationId(f.env.chatId);
            QCOMPARE(composer.text(), QStringLiteral("early"));
            QCOMPARE(restored.size(), 0);
            QCOMPARE(f.family.drafts().text(f.env.chatId), QStringLiteral("early"));
            composer.textEdited(QString());
        }

        // Sent: gone from the draft too.
        {
            auto c = makeController(f);
            QVERIFY(startAndLoad(*c));
            ComposerController composer;
            composer.setSession(c->session());
            composer.textEdited(QStringLiteral("sent now"));
            QSignalSpy finished(&composer, &ComposerController::sendFinished);
            QVERIFY(composer.send());
            QVERIFY(finished.wait(5000));
        }
        QVERIFY(composerOn(f.env.chatId).second->text().isEmpty());

        // Sign-out drops every draft with the chats.
        QCOMPARE(f.family.drafts().size(), 1);
        f.family.reset();
        QCOMPARE(f.family.drafts().size(), 0);
        QVERIFY(composerOn(other).second->text().isEmpty());
    }

    void backspaceRemovesWholeGrapheme()
    {
        QCOMPARE(ComposerController::withoutLastGrapheme(QStringLiteral("hi👍🏽")), QStringLiteral("hi"));
        QCOMPARE(ComposerController::withoutLastGrapheme(QStringLiteral("a🇮🇳")), QStringLiteral("a"));
        QCOMPARE(ComposerController::withoutLastGrapheme(QStringLiteral("ab")), QStringLiteral("a"));
        QCOMPARE(ComposerController::withoutLastGrapheme(QString()), QString());
    }
};

QTEST_MAIN(TestChatScreenControllers)
#include "tst_chatscreencontrollers.moc"
