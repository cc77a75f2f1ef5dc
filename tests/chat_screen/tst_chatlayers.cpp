// Sheets, dialogs and menus of the chat screen through the real app module and
// shell, signed in against the fake service, with mouse clicks and keys as a
// person gives them: a click on a sheet's button acts in the sheet only (no
// call is placed and no link opened beneath it), a release without its press
// does nothing, one Escape closes one layer, keys typed over a sheet stay in
// it (no composer text, no shortcut of the page), a photo opened from a sheet
// shows over it, a touch tap outside a menu presses nothing, and a failed
// message's own menu offers what works without the service.

#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>

using namespace nolu;
using namespace nolu::test;

namespace {

const char *kSession = "RootNavigator.currentPage.controller.session";
const char *kPage = "RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''";

const char *kRows = "RootNavigator.currentPage.controller.rows";

// The texts and statuses of the open chat's rows of this client's sends, "text/status" each.
QStringList rowsOf(engine::ViewController &c)
{
    QStringList list;
    const int n = eval(c, QStringLiteral("%1.count").arg(kRows)).toInt();
    for (int i = 0; i < n; ++i) {
        const QVariantMap row = eval(c, QStringLiteral("%1.rowAt(%2)").arg(kRows).arg(i)).toMap();
        const QString text = row.value(QStringLiteral("text")).toString();
        if (text.endsWith(QLatin1String(" try")))
            list << text + QLatin1Char('/') + row.value(QStringLiteral("status")).toString();
    }
    return list;
}

// The shown red marks, top to bottom.
QList<QQuickItem *> failedMarks(engine::ViewController &c)
{
    QList<QQuickItem *> marks;
    QList<QQuickItem *> todo{c.view()->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == u"failedMark" && isShown(item) && item->isEnabled())
            marks << item;
        todo += item->childItems();
    }
    std::sort(marks.begin(), marks.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    return marks;
}

} // namespace

class TestChatLayers : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    Account m_cara;
    QString m_linksChat;
    Account m_dev; // has a profile photo, and reacted in the layers chat
    QString m_layersChat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;

    void seed(const QString &chatId, const QString &senderId, const QString &type, const QString &content, int n)
    {
        for (int i = 0; i < n; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chatId;
            m.senderId = senderId;
            m.type = type;
            m.content = content;
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(i - n - 60).toString(Qt::ISODateWithMs);
            m_chat->fake.state().messages.append(m);
        }
    }

    bool open(const QString &chatId, const QString &name, const QString &peerId)
    {
        // Whatever an earlier case opened (a file dialog) goes first, one Escape a layer.
        for (int i = 0; i < 5 && anyPopup(m_client->view()); ++i) {
            pressKey(*m_client, Qt::Key_Escape);
            QTest::qWait(300);
        }
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        if (!waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000))
            return false;
        if (!openChat(*m_client, chatId, name, peerId))
            return false;
        const bool shown =
            waitUntil([&] { return eval(*m_client, QStringLiteral("!!%1 && !%1.loading").arg(kSession)).toBool(); }, 10000)
            && waitUntil([&] { return findShown(*m_client, QStringLiteral("bubble")) != nullptr; }, 5000)
            && waitUntil([&] { return !eval(*m_client, "RootNavigator.currentPage.StackView.view.busy").toBool(); }, 5000);
        QTest::qWait(300); // the page that left has gone
        return shown;
    }

    int callsPlaced() const { return m_chat->fake.requestCount("POST", QStringLiteral("/calls")); }

    // The chat beside the list (the wide layout), its composer focused by a
    // click and holding "draft" as typed; null when it did not show.
    QQuickItem *openBeside(const QString &chatId)
    {
        for (int i = 0; i < 5 && anyPopup(m_client->view()); ++i) {
            pressKey(*m_client, Qt::Key_Escape);
            QTest::qWait(300);
        }
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        if (!waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000))
            return nullptr;
        // Once the list holds it.
        QQuickItem *chat = nullptr;
        if (!waitUntil(
                [&] {
                    eval(*m_client, QStringLiteral("RootNavigator.currentPage.controller.selectConversation('%1')").arg(chatId));
                    return (chat = findShown(*m_client, QStringLiteral("embeddedChat"))) != nullptr
                           && chat->property("conversationId").toString() == chatId;
                },
                10000)
            || !waitUntil([&] { return findShown(*m_client, QStringLiteral("bubble")) != nullptr; }, 10000))
            return nullptr;
        QTest::qWait(500);
        QQuickItem *field = findShown(*m_client, QStringLiteral("messageField"));
        if (!field)
            return nullptr;
        field->setProperty("text", QString());
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, centreOf(field));
        for (const char c : {'d', 'r', 'a', 'f', 't'})
            QTest::keyClick(m_client->view(), c);
        return field->property("text").toString() == u"draft" ? field : nullptr;
    }

    // A bubble wholly in view, above the composer.
    QQuickItem *bubbleInView()
    {
        QQuickItem *area = findShown(*m_client, QStringLiteral("listArea"));
        if (!area)
            return nullptr;
        const QRectF view = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        QQuickItem *bubble = nullptr;
        QList<QQuickItem *> todo{m_client->view()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == u"bubble" && isShown(item)
                && view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))))
                bubble = item;
            todo += item->childItems();
        }
        return bubble;
    }

    // Opens the sheet `sheet` of the layers chat as a person would; false when it did not open.
    bool openSheet(const QString &sheet)
    {
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.openChat.messageList.scrollToBottom()"));
        QTest::qWait(400);
        if (sheet == u"messageTextSheet") {
            if (!waitUntil([&] { return findShown(*m_client, QStringLiteral("readMore")) != nullptr; }, 5000))
                return false;
            clickOn(*m_client, QStringLiteral("readMore"));
        } else if (sheet == u"messageOptionsSheet") {
            QQuickItem *bubble = bubbleInView();
            if (!bubble)
                return false;
            QTest::mouseClick(m_client->view(), Qt::RightButton, {}, centreOf(bubble));
        } else {
            if (!waitUntil([&] { return findShown(*m_client, QStringLiteral("reactionChip")) != nullptr; }, 5000))
                return false;
            clickOn(*m_client, QStringLiteral("reactionChip"));
        }
        const bool opened = waitUntil([&] { return shownPopup(*m_client, sheet) != nullptr; }, 5000);
        QTest::qWait(400); // opened fully
        return opened;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chat = std::make_unique<TwoClientChat>();
        FakeService &fake = m_chat->fake;
        m_cara = fake.addUser({.username = QStringLiteral("cara")});
        m_linksChat = fake::newId();
        fake.state().conversations.insert(m_linksChat, FakeConversation{.id = m_linksChat,
                                                                        .type = QStringLiteral("private"),
                                                                        .members = {m_chat->asha.id, m_cara.id},
                                                                        .createdBy = m_cara.id});
        // Every row of one chat is a received call record, of the other a link (on
        // loopback, so no preview is fetched) long enough to fill its bubble.
        seed(m_chat->chatId, m_chat->ben.id, QStringLiteral("call"), QStringLiteral("📞 Missed voice call"), 14);
        seed(m_linksChat, m_cara.id, QStringLiteral("text"),
             QStringLiteral("http://127.0.0.1:9/") + QString(240, QLatin1Char('a')), 10);
        // A chat with a long text (its "Read more" sheet) and a reaction by a
        // person with a photo (the who-reacted sheet, the photo viewer).
        m_dev = fake.addUser({.username = QStringLiteral("dev")});
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        const QString photoId = fake::newId();
        fake.state().media.insert(photoId, MediaBlob{.id = photoId,
                                                     .ownerId = m_dev.id,
                                                     .fileName = QStringLiteral("dev.png"),
                                                     .contentType = QStringLiteral("image/png"),
                                                     .kind = QStringLiteral("image"),
                                                     .bytes = png});
        fake.state().users[m_dev.id].profilePhoto = photoId;
        m_layersChat = fake::newId();
        fake.state().conversations.insert(m_layersChat, FakeConversation{.id = m_layersChat,
                                                                         .type = QStringLiteral("private"),
                                                                         .members = {m_chat->asha.id, m_dev.id},
                                                                         .createdBy = m_dev.id});
        seed(m_layersChat, m_dev.id, QStringLiteral("text"), QString(6000, QLatin1Char('y')), 1);
        seed(m_layersChat, m_dev.id, QStringLiteral("text"), QStringLiteral("React to me"), 1);
        fake.state().messages.last().reactions.insert(m_dev.id, QStringLiteral("👍"));
        m_chat->configureThisProcess(m_dir.path());
        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitSignedIn(*m_client));
    }
    void cleanupTestCase() { m_client.reset(); }

    void sheetButtonsActInTheSheetOnly_data()
    {
        QTest::addColumn<bool>("links");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("buttons");
        const QStringList attach{"attachGallery", "attachCamera", "attachVideo", "attachDocument"};
        const QStringList options{"entry_reply", "entry_copy"};
        QTest::newRow("attachment sheet over call records") << false << "attachButton"
                                                            << "attachmentSheet" << attach;
        QTest::newRow("attachment sheet over links") << true << "attachButton"
                                                     << "attachmentSheet" << attach;
        QTest::newRow("options sheet over call records") << false << "bubble"
                                                         << "messageOptionsSheet" << options;
        QTest::newRow("options sheet over links") << true << "bubble"
                                                  << "messageOptionsSheet" << options;
    }
    void sheetButtonsActInTheSheetOnly()
    {
        QFETCH(bool, links);
        QFETCH(QString, opener);
        QFETCH(QString, sheet);
        QFETCH(QStringList, buttons);
        for (const QString &button : buttons) {
            QVERIFY(links ? open(m_linksChat, QStringLiteral("Cara"), m_cara.id)
                          : open(m_chat->chatId, QStringLiteral("Ben"), m_chat->ben.id));
            QVERIFY(eval(*m_client, QStringLiteral("RootNavigator.currentPage.messageList.scrollToBottom(), true")).toBool());
            QTest::qWait(300);
            // The options open at the pointer, over the rows.
            if (opener == u"bubble") {
                QQuickItem *bubble = bubbleInView();
                QVERIFY(bubble);
                QTest::mouseClick(m_client->view(), Qt::RightButton, {}, centreOf(bubble));
            } else {
                QVERIFY(clickOn(*m_client, opener));
            }
            QVERIFY2(waitUntil([&] { return findShown(*m_client, button) != nullptr; }, 5000), qPrintable(button));
            QTest::qWait(400); // opened fully
            QQuickItem *target = findShown(*m_client, button);
            const QPoint at = centreOf(target);
            // Beneath the button lie the chat's rows: call records or links.
            const QString page = eval(*m_client, kPage).toString();
            const int calls = callsPlaced();
            QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, at);
            QVERIFY2(waitUntil([&] { return shownPopup(*m_client, sheet) == nullptr; }, 5000), qPrintable(button));
            QTest::qWait(800);
            QCOMPARE(eval(*m_client, kPage).toString(), page);
            QCOMPARE(eval(*m_client, "Router.location").toString().startsWith(u"/call/"), false);
            QCOMPARE(callsPlaced(), calls);
            // Whatever the button opened (a file dialog, the reply banner) goes.
            for (int i = 0; i < 5 && anyPopup(m_client->view()); ++i) {
                pressKey(*m_client, Qt::Key_Escape);
                QTest::qWait(300);
            }
            QVERIFY(!anyPopup(m_client->view()));
            eval(*m_client, "RootNavigator.currentPage.composer.clearReply()");
        }
    }

    // A release whose press went elsewhere (a dialog that closed on it)
    // places no call and opens no link.
    void aReleaseWithoutItsPressDoesNothing_data()
    {
        QTest::addColumn<bool>("links");
        QTest::newRow("call record") << false;
        QTest::newRow("link") << true;
    }
    void aReleaseWithoutItsPressDoesNothing()
    {
        QFETCH(bool, links);
        QVERIFY(links ? open(m_linksChat, QStringLiteral("Cara"), m_cara.id)
                      : open(m_chat->chatId, QStringLiteral("Ben"), m_chat->ben.id));
        const QString target = links ? QStringLiteral("linkParagraph") : QStringLiteral("callBox");
        QVERIFY(waitUntil([&] { return findShown(*m_client, target) != nullptr; }, 5000));
        const int calls = callsPlaced();
        QTest::mouseRelease(m_client->view(), Qt::LeftButton, {}, centreOf(findShown(*m_client, target)));
        QTest::qWait(800);
        QCOMPARE(eval(*m_client, kPage).toString(), QStringLiteral("ChatScreen"));
        QCOMPARE(callsPlaced(), calls);
    }


    // One Escape closes the top layer only: the sheet, then the chat.
    void oneEscapeOneLayer()
    {
        const QString longText = QString(6000, QLatin1Char('x'));
        seed(m_chat->chatId, m_chat->ben.id, QStringLiteral("text"), longText, 1);
        QVERIFY(open(m_chat->chatId, QStringLiteral("Ben"), m_chat->ben.id));
        const auto chatShown = [&] { return eval(*m_client, kPage).toString() == u"ChatScreen"; };
        QVERIFY(waitUntil([&] { return findShown(*m_client, QStringLiteral("readMore")) != nullptr; }, 10000));
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.messageList.scrollToBottom()"));
        QTest::qWait(500);
        QVERIFY(clickOn(*m_client, QStringLiteral("readMore")));
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("messageTextSheet")) != nullptr; }, 5000));
        QTest::qWait(300);

        pressKey(*m_client, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("messageTextSheet")) == nullptr; }, 5000));
        QTest::qWait(300);
        QVERIFY(chatShown());

        pressKey(*m_client, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !chatShown(); }, 5000));
    }

    // A chat that opens takes the keys in its composer, beside the list and as a page.
    void anOpenedChatTakesTheKeys_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("beside the list") << true;
        QTest::newRow("as a page") << false;
    }
    void anOpenedChatTakesTheKeys()
    {
        QFETCH(bool, beside);
        for (int i = 0; i < 5 && anyPopup(m_client->view()); ++i) {
            pressKey(*m_client, Qt::Key_Escape);
            QTest::qWait(300);
        }
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000));
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.controller.closeConversation()"));
        QTest::qWait(300);
        if (beside)
            QVERIFY(waitUntil(
                [&] {
                    eval(*m_client,
                         QStringLiteral("RootNavigator.currentPage.controller.selectConversation('%1')").arg(m_layersChat));
                    return findShown(*m_client, QStringLiteral("embeddedChat")) != nullptr;
                },
                10000));
        else
            QVERIFY(openChat(*m_client, m_layersChat, QStringLiteral("Dev"), m_dev.id));
        QQuickItem *field = nullptr;
        QVERIFY(waitUntil([&] { return (field = findShown(*m_client, QStringLiteral("messageField"))) != nullptr
                                       && field->hasActiveFocus(); },
                          10000));
        for (const char c : {'h', 'i'})
            QTest::keyClick(m_client->view(), c);
        QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
        field->setProperty("text", QString());
    }

    // Keys typed over a sheet belong to it: nothing reaches the composer
    // beneath, Escape closes the sheet whatever the modifiers (the chat
    // stays), and no shortcut of the page fires; once the sheet has closed
    // the composer takes the keys again.
    void keysOverASheetStayInIt_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
        for (const char *sheet : {"messageTextSheet", "messageOptionsSheet", "whoReactedSheet"}) {
            QTest::addRow("%s, x", sheet) << sheet << int(Qt::Key_X) << 0;
            QTest::addRow("%s, Shift+Escape", sheet) << sheet << int(Qt::Key_Escape) << int(Qt::ShiftModifier);
            QTest::addRow("%s, Ctrl+Shift+L", sheet) << sheet << int(Qt::Key_L) << ctrlShift;
        }
    }
    void keysOverASheetStayInIt()
    {
        QFETCH(QString, sheet);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const QPointer<QQuickItem> field = openBeside(m_layersChat);
        QVERIFY(field);
        QVERIFY(openSheet(sheet));
        const QString location = eval(*m_client, "Router.location").toString();

        QTest::keyClick(m_client->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::qWait(800);
        QVERIFY2(field, "the chat closed");
        QCOMPARE(field->property("text").toString(), QStringLiteral("draft"));
        QCOMPARE(eval(*m_client, "Router.location").toString(), location);
        QCOMPARE(eval(*m_client, kPage).toString(), QStringLiteral("homeScreen"));
        QQuickItem *chat = findShown(*m_client, QStringLiteral("embeddedChat"));
        QVERIFY(chat && chat->property("conversationId").toString() == m_layersChat);
        // Escape closed the sheet; any other key left it open and on top.
        if (key == Qt::Key_Escape) {
            QVERIFY(waitUntil([&] { return shownPopup(*m_client, sheet) == nullptr; }, 3000));
        } else {
            QObject *top = shownPopup(*m_client, sheet);
            QVERIFY(top);
            QCOMPARE(topLayer(m_client->view()), top);
            pressKey(*m_client, Qt::Key_Escape);
            QVERIFY(waitUntil([&] { return shownPopup(*m_client, sheet) == nullptr; }, 3000));
        }
        QTest::qWait(300);
        QVERIFY(!anyPopup(m_client->view()));
        // The focus came back to where the person typed when the sheet
        // opened (not to the message's text that the right click pressed).
        QQuickItem *focus = m_client->view()->activeFocusItem();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("messageField"));
        if (focus == field) {
            QTest::keyClick(m_client->view(), Qt::Key_Z);
            QCOMPARE(field->property("text").toString(), QStringLiteral("draftz"));
        }
        field->setProperty("text", QString());
    }

    // An avatar tapped in the who-reacted sheet opens the photo over the
    // sheet; one Escape closes the photo only, the next the sheet.
    void photoFromASheetShowsOverIt()
    {
        QVERIFY(openBeside(m_layersChat));
        QVERIFY(openSheet(QStringLiteral("whoReactedSheet")));
        QObject *sheet = shownPopup(*m_client, QStringLiteral("whoReactedSheet"));
        QVERIFY(sheet);
        QQuickItem *rows = findShown(*m_client, QStringLiteral("reactionRows"));
        QVERIFY(rows);
        QQuickItem *avatar = nullptr;
        QList<QQuickItem *> todo{rows};
        while (!todo.isEmpty() && !avatar) {
            QQuickItem *item = todo.takeFirst();
            if (item->property("tapToView").toBool() && isShown(item))
                avatar = item;
            todo += item->childItems();
        }
        QVERIFY(avatar);
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, centreOf(avatar));
        QObject *viewer = nullptr;
        QVERIFY(waitUntil([&] { return (viewer = shownPopup(*m_client, QStringLiteral("photoViewerLayer"))) != nullptr; },
                          5000));
        QCOMPARE(topLayer(m_client->view()), viewer);
        QTest::qWait(400);

        pressKey(*m_client, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("photoViewerLayer")) == nullptr; }, 3000));
        QTest::qWait(300);
        QCOMPARE(shownPopup(*m_client, QStringLiteral("whoReactedSheet")), sheet);
        pressKey(*m_client, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("whoReactedSheet")) == nullptr; }, 3000));
        QVERIFY(findShown(*m_client, QStringLiteral("embeddedChat")));
    }

    // A touch tap outside an open menu closes it and presses nothing
    // beneath: the call button under the tap places no call.
    void touchOutsideAMenuPressesNothing()
    {
        QVERIFY(openBeside(m_layersChat));
        static QPointingDevice *touch = QTest::createTouchDevice();
        const auto tap = [&](QPoint at) {
            QTest::touchEvent(m_client->view(), touch).press(0, at, m_client->view());
            QTest::touchEvent(m_client->view(), touch).release(0, at, m_client->view());
        };
        // A tap reaches a button at all: it opens the menu.
        QQuickItem *menuButton = findShown(*m_client, QStringLiteral("chatMenuButton"));
        QVERIFY(menuButton);
        tap(centreOf(menuButton));
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("chatMenu")) != nullptr; }, 3000));
        QTest::qWait(400);
        QQuickItem *call = findShown(*m_client, QStringLiteral("voiceCallButton"));
        QVERIFY(call);
        const int calls = callsPlaced();
        tap(centreOf(call));
        QVERIFY(waitUntil([&] { return shownPopup(*m_client, QStringLiteral("chatMenu")) == nullptr; }, 3000));
        QTest::qWait(800);
        QCOMPARE(callsPlaced(), calls);
        QCOMPARE(eval(*m_client, "Router.location").toString().startsWith(u"/call/"), false);
        QVERIFY(!anyPopup(m_client->view()));
    }

    // The service never had a failed message: its own menu offers Retry, Copy
    // and a Delete that only removes this device's copy; its red mark's tip
    // gives its own reason, once, at the pointer.
    void failedBubbleMenuAndLocalDelete()
    {
        TwoClientChat &chat = *m_chat;
        FakeService &fake = chat.fake;
        auto &a = m_client;
        QVERIFY(open(chat.chatId, QStringLiteral("Ben"), chat.ben.id));

        // Two sends, each refused for its own reason (the newest override answers first).
        fake.overrideRoute("POST", QStringLiteral("/messages"),
                           Override::json(409, FakeService::failBody(QStringLiteral("Slow down"))).times(1));
        fake.overrideRoute("POST", QStringLiteral("/messages"),
                           Override::json(409, FakeService::failBody(QStringLiteral("Conversation is busy."))).times(1));
        for (const char *text : {"First try", "Second try"}) {
            eval(*a, QStringLiteral("RootNavigator.currentPage.composer.textEdited('%1', true)").arg(QLatin1String(text)));
            QVERIFY(eval(*a, "RootNavigator.currentPage.composer.send()").toBool());
            QVERIFY(waitUntil([&] { return rowsOf(*a).contains(QLatin1String(text) + QStringLiteral("/failed")); }, 10000));
        }
        QVERIFY(waitUntil([&] { return failedMarks(*a).size() == 2; }, 5000));

        // Each mark's tip is its own: its own bubble's reason, with one full stop.
        const QStringList tips{QStringLiteral("Not sent: Conversation is busy. Tap to retry."),
                               QStringLiteral("Not sent: Slow down. Tap to retry.")};
        for (int i = 0; i < 2; ++i) {
            QObject *tip = failedMarks(*a).at(i)->findChild<QObject *>(QStringLiteral("failedTip"));
            QVERIFY(tip);
            QCOMPARE(tip->property("text").toString(), tips.at(i));
        }

        // A right click on the first failed bubble: Retry, Copy, Delete and nothing the service would need.
        QQuickItem *bubble = failedMarks(*a).at(0)->parentItem();
        while (bubble && bubble->objectName() != u"bubble")
            bubble = bubble->parentItem();
        QVERIFY(bubble);
        QTest::mouseClick(a->view(), Qt::RightButton, {}, centreOf(bubble));
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("entry_retry")) != nullptr; }, 5000));
        QTest::qWait(400); // opened fully
        QVERIFY(findShown(*a, QStringLiteral("entry_copy")));
        QVERIFY(findShown(*a, QStringLiteral("entry_delete")));
        for (const char *absent : {"entry_reply", "entry_forward", "entry_edit", "reactionRow"})
            QVERIFY2(!findShown(*a, QLatin1String(absent)), absent);

        // Delete: gone at once, and not a request about it.
        const qsizetype logged = fake.requests().size();
        QVERIFY(clickOn(*a, QStringLiteral("entry_delete")));
        QVERIFY(waitUntil([&] { return rowsOf(*a) == QStringList{QStringLiteral("Second try/failed")}; }, 5000));
        QVERIFY(!findShown(*a, QStringLiteral("deleteMessageDialog")));
        QTest::qWait(1000);
        const QList<LoggedRequest> after = fake.requests().mid(logged);
        for (const LoggedRequest &r : after)
            QVERIFY2(r.method == "GET" && !r.path.contains(QLatin1String("/messages/")),
                     qPrintable(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path));
        // Closed and opened again: the copy stays gone, the other one is still there.
        QVERIFY(open(chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        QTest::qWait(500);
        QCOMPARE(rowsOf(*a), QStringList{QStringLiteral("Second try/failed")});
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatLayers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatlayers.moc"
