// The options sheet, its forward sheet and delete dialog, the slot editor and
// the who-reacted sheet as QML in a window against the fake service: each
// opened for a message of the chat and driven by clicks. With
// NOLU_SCREENSHOT_DIR set, the sheets are also saved there, light and dark.

#include "support/ScreenCase.h"
#include "support/ScreenItems.h"
#include "support/AtRest.h"
#include "chat_options/OptionsTestEnv.h"

#include "core/storage/SettingsStore.h"
#include "core/ui/SnackBarHost.h"
#include "features/chat/ui/options/QuickReactions.h"

#include <QQuickItem>
#include <QQuickView>

using namespace nolu;
using namespace nolu::test;

// Drives the sheets through their QML object names. Before each test init() makes a fresh
// environment; the test fills the fake chat, calls show() to build the window, opens a sheet with
// openFor() and waits for it before clicking. What happened is read from the fake's request log
// and from properties of the items. Whatever the sheets' controllers look up in the container has
// to be in place before show(). cleanup() removes the window ahead of the environment and then
// checks for QML problems.
class TestOptionsSheet : public QObject {
    Q_OBJECT

    std::unique_ptr<OptionsEnv> e;
    std::unique_ptr<QQuickView> view;

    // Builds the window and tells both sheets which chat they belong to. find(), click() and
    // openFor() use the window, so this comes first.
    void show(const QString &theme = QStringLiteral("light"))
    {
        selectTheme(theme);
        QString error;
        view = showThemedWindow("MessageOptionsSheet { objectName: \"options\" }\n WhoReactedSheet { objectName: \"who\" }",
                                error, {800, 700}, QUrl(QStringLiteral("qrc:/optionstest.qml")));
        QVERIFY2(view, qPrintable(error));
        find("options")->setProperty("conversationId", e->chatId);
        find("who")->setProperty("conversationId", e->chatId);
    }

    // Popups are found among the objects, their contents in the window's item
    // tree (the overlay holds them).
    QObject *find(const QString &name) const
    {
        if (QObject *o = view->rootObject()->findChild<QObject *>(name))
            return o;
        // Also the answer for a missing object: null here is what the tests read as "this entry is
        // not offered".
        return findItem(view->contentItem(), name);
    }

    // Clicks the middle of a visible item.
    void click(const QString &name)
    {
        // Shown, and out of its sheet's entry.
        QQuickItem *item = waitAtRest([&]() -> QQuickItem * {
            // The cast gives null for a popup, which is no item, so click() takes the names of
            // items inside a sheet and not of the sheet itself.
            auto *shown = qobject_cast<QQuickItem *>(find(name));
            return shown && shown->isVisible() && shown->width() > 0 ? shown : nullptr;
        });
        QVERIFY2(item, qPrintable(name));
        // The click needs window coordinates. A 100 by 40 item placed at (20, 60) is clicked at
        // (70, 80).
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, middle.toPoint());
    }

    // A popup's "opened" turns true when its enter transition has ended, later than "visible", so
    // clicks that follow don't chase a moving sheet. The popup is looked up again on each try, as
    // it may not exist at first.
    void waitOpened(const QString &popup)
    {
        QTRY_VERIFY2(find(popup) && find(popup)->property("opened").toBool(), qPrintable(popup));
    }

    bool openFor(const QString &messageId, bool mine)
    {
        QVariant ok;
        // Functions written in QML without types take and return QVariant, so the arguments and
        // the result have to be wrapped in it.
        QMetaObject::invokeMethod(find("options"), "openFor", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, messageId),
                                  Q_ARG(QVariant, mine));
        return ok.toBool();
    }

    // Puts a message into the service and loads the chat from it, returning the new id for
    // openFor(). Unlike OptionsEnv::add(), the message then exists on both sides, so actions on it
    // can reach the service.
    QString addToChat(const QString &senderId, const QString &type, const QString &content, const QString &mediaId = {})
    {
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = e->chatId;
        m.senderId = senderId;
        m.type = type;
        m.content = content;
        m.mediaId = mediaId;
        m.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        e->fake.state().messages.append(m);
        async::waitFor(e->current().loadMessages());
        return m.id;
    }

    void shoot(const QString &name, const QString &theme)
    {
        QVERIFY(saveScreenshot(*view, name, theme, 400));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlProblemWatch::install();
        // Quick reactions are account data: kept for a signed-in user.
        SettingsStore::setAccount(QStringLiteral("me"));
    }
    void cleanupTestCase() { SettingsStore::setAccount(QString()); }
    void init()
    {
        // The list of problems outlives a test, so what an earlier one left must not count against
        // this one.
        QmlProblemWatch::problems().clear();
        e = std::make_unique<OptionsEnv>();
        // The snack bar is shared by all tests; an old message still showing could satisfy a later
        // text check too early.
        snackBarHostProvider().hideCurrent();
    }
    void cleanup()
    {
        // The QML side uses the chats and the list that the environment takes out of the container
        // when it is destroyed, so the window has to go first.
        view.reset();
        e.reset();
        // Comes last, so problems raised while the window is taken down count too.
        verifyNoQmlProblems();
    }

    void themes_data() { addThemeRows(); }

    // Qt Test finds rows by the name of the test plus _data, so each themed test needs its own
    // forwarding slot.
    void forwardFromTheSheet_data() { themes_data(); }
    void forwardFromTheSheet()
    {
        QFETCH(QString, theme);
        // Loaded before the window is built, so the forward sheet has rows to show.
        async::waitFor(e->conversations->refresh());
        const QString photo = addToChat(e->ben.id, QStringLiteral("image"), QString(), QStringLiteral("media-1"));
        show(theme);
        QVERIFY(!openFor(QStringLiteral("no-such-message"), false));
        QVERIFY(openFor(photo, false));
        waitOpened(QStringLiteral("messageOptionsSheet"));
        // Another user's image: save, no edit, no delete.
        QVERIFY(find("entry_save"));
        QVERIFY(!find("entry_edit") && !find("entry_delete"));
        shoot(QStringLiteral("options-sheet"), theme);

        click(QStringLiteral("entry_forward"));
        waitOpened(QStringLiteral("forwardSheet"));
        // Retried because the options sheet may still be closing when the forward sheet is already
        // open.
        QTRY_VERIFY(!find("messageOptionsSheet")->property("visible").toBool());
        shoot(QStringLiteral("forward-sheet"), theme);
        QString team;
        // The order of the rows is not assumed: the row for Team is found by the name in its model
        // data.
        for (const QString &row : {QStringLiteral("forwardTarget_0"), QStringLiteral("forwardTarget_1")})
            if (find(row) && find(row)->property("modelData").toMap().value(QStringLiteral("name")).toString() == u"Team")
                team = row;
        QVERIFY(!team.isEmpty());
        // After this the POST waited for can only be the one caused by the click.
        e->fake.clearLog();
        click(team);
        QVERIFY(e->fake.waitForRequest("POST", QStringLiteral("/messages")));
        const QJsonObject body = e->fake.lastRequest("POST", QStringLiteral("/messages"))->json.toObject();
        QCOMPARE(body.value(QStringLiteral("conversation_uuid")).toString(), e->teamId);
        QCOMPARE(body.value(QStringLiteral("media_id")).toString(), QStringLiteral("media-1"));
        QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        // The service gave the photo an empty text: it stays empty.
        QCOMPARE(body.value(QStringLiteral("content")).toString(), QString());
        QTRY_COMPARE(find("snackBarText")->property("text").toString(), QStringLiteral("Forwarded to Team"));
        QTRY_VERIFY(!find("forwardSheet")->property("visible").toBool());
    }

    void forwardWithNothingLoaded()
    {
        const QString text = addToChat(e->asha.id, QStringLiteral("text"), QStringLiteral("plain"));
        // A list that never loads.
        auto loading = std::make_unique<ConversationsNotifier>(
            *e->client->conversations, *e->client->events,
            [] { return false; }, std::chrono::hours(1));
        // Keeps the environment's pointer on the list that is now in the container. The swap comes
        // before show(), as the sheet's controller looks the list up there.
        e->conversations = loading.get();
        Container::instance().override<ConversationsNotifier>(std::move(loading));
        show();
        QVERIFY(openFor(text, true));
        waitOpened(QStringLiteral("messageOptionsSheet"));
        click(QStringLiteral("entry_forward"));
        waitOpened(QStringLiteral("forwardSheet"));
        QVERIFY(find("forwardEmpty")->property("visible").toBool());
        QCOMPARE(find("forwardEmpty")->property("text").toString(), QStringLiteral("No conversations to forward to"));
    }

    void deleteAfterConfirming()
    {
        const QString own = addToChat(e->asha.id, QStringLiteral("text"), QStringLiteral("oops"));
        show();
        QVERIFY(openFor(own, true));
        waitOpened(QStringLiteral("messageOptionsSheet"));
        QVERIFY(find("entry_edit"));
        click(QStringLiteral("entry_delete"));
        waitOpened(QStringLiteral("deleteMessageDialog"));
        // Choosing delete just opens the dialog; nothing may reach the service until it is
        // confirmed.
        QCOMPARE(e->fake.requestCount("DELETE", QStringLiteral("/messages/:id")), 0);
        click(QStringLiteral("deleteConfirm"));
        QVERIFY(e->fake.waitForRequest("DELETE", QStringLiteral("/messages/:id")));
        // The route pattern matches any id, so the actual path is compared to prove that this
        // message was deleted.
        QCOMPARE(e->fake.lastRequest("DELETE", QStringLiteral("/messages/:id"))->path,
                 QStringLiteral("/messages/") + own);
        QTRY_VERIFY(!find("deleteMessageDialog")->property("visible").toBool());
    }

    void editorSavesTheSlots_data() { themes_data(); }
    void editorSavesTheSlots()
    {
        QFETCH(QString, theme);
        const QString own = addToChat(e->asha.id, QStringLiteral("text"), QStringLiteral("hi"));
        show(theme);
        QVERIFY(openFor(own, true));
        waitOpened(QStringLiteral("messageOptionsSheet"));
        click(QStringLiteral("tuneReactions"));
        waitOpened(QStringLiteral("quickReactionsEditor"));
        // Slots are counted from 0, so this is the sixth and last, which is where the new emoji
        // stands in the expected list.
        click(QStringLiteral("editorSlot_5"));
        click(QStringLiteral("editorChoice_6")); // 🔥
        // After the last slot is filled the selection is on the first, index 0, shown to the user
        // as 1.
        QCOMPARE(find("editorSelection")->property("text").toString(),
                 QStringLiteral("Slot 1 Selected - Choose Emoji:"));
        shoot(QStringLiteral("reactions-editor"), theme);
        click(QStringLiteral("editorSave"));
        QTRY_COMPARE(find("snackBarText")->property("text").toString(), QStringLiteral("Quick reactions updated!"));
        // The heart is spelled out with its variation selector, which asks for the colored form.
        // Strings compare by code unit, so a heart without it would not match.
        const QStringList expected{QString::fromUtf16(u"\u2764\uFE0F"), "👍", "😂", "😮", "😢", "🔥"};
        // Both the stored setting and the live object are checked: one shows that the choice was
        // saved, the other that the open sheet uses it.
        QCOMPARE(SettingsStore::obtain()->getStringList(QuickReactions::kSettingsKey), expected);
        QCOMPARE(find("options")->property("quickReactions").value<QuickReactions *>()->emojis(), expected);
    }

    void whoReactedFromAChip_data() { themes_data(); }
    void whoReactedFromAChip()
    {
        QFETCH(QString, theme);
        TokenMemory::instance().setUserUuid(e->asha.id);
        MessageModel m;
        m.id = QStringLiteral("r1");
        m.text = QStringLiteral("party");
        // The count agrees with the three user ids. With the single laugh below that makes four
        // reactions, the number expected under the "all" chip.
        ReactionItem thumbs{QStringLiteral("👍"), 3, {e->asha.id, "u2", "u3"}, {}, true};
        ReactionItem laugh{QStringLiteral("😂"), 1, {"u4"}, {}, false};
        m.reactions = {thumbs, laugh};
        // Added to the chat's state alone, as the service has no such message; loading the chat is
        // not part of this test.
        e->add(m);
        show(theme);
        QVariant ok;
        QMetaObject::invokeMethod(find("who"), "openFor", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, m.id),
                                  Q_ARG(QVariant, QStringLiteral("😂")));
        QVERIFY(ok.toBool());
        waitOpened(QStringLiteral("who"));
        // The sheet was opened for the laugh, so it starts filtered to that emoji's one user.
        QCOMPARE(find("reactionRows")->property("count").toInt(), 1);
        click(QStringLiteral("reactionChip_0")); // All 4
        QTRY_COMPARE(find("reactionRows")->property("count").toInt(), 4);
        shoot(QStringLiteral("who-reacted"), theme);
    }
};

QTEST_MAIN(TestOptionsSheet)
#include "tst_optionssheet.moc"
