// Where the keys go, through the real app module and shell signed in against
// the fake service, with a person's clicks and keys: after a layer of the
// chat closes (by Escape or by a choice in it), and while the emoji panel
// shows, a typed letter lands in the composer; a screen or dialog with text
// fields opens with the first one focused; Change Password goes by Tab from
// field to field and Enter submits it, and its mismatch error goes once the
// fields match; Enter starts the unsaved-number chat.

#include "support/ShellInput.h"
#include "support/QmlWarningLog.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"
#include "support/fakes/FakeFileSelector.h"


#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

namespace {
// Evaluated in the client's QML. The condition gives an empty name while there is no page, where
// reading objectName directly would be a type error.
const char *kPage = "RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''";
} // namespace

// All tests share one signed-in client and one fake service, and QTest runs the slots in the order
// they are declared. So each test first brings the client back to a known page, and request counts
// are compared with a value read beforehand. m_client is declared after m_chat and m_dir and so is
// destroyed before them.
class TestShellFocus : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;
    Account m_cara;

    // Writes straight into the fake service's state, with no request and no notice to a client, so
    // it is called before the client starts. A larger secondsAgo means an older message: 120 puts
    // Ben's question before the answer seeded with 60.
    void seed(const QString &senderId, const QString &content, int secondsAgo)
    {
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = m_chat->chatId;
        m.senderId = senderId;
        m.type = QStringLiteral("text");
        m.content = content;
        m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
        m_chat->fake.state().messages.append(m);
    }

    // Closes open layers from the top down, one Escape each. The old top is only compared by
    // address, never read, so it may already be deleted. Five rounds of at most 3 s keep a layer
    // that ignores Escape from hanging the test; no failure is reported, so the caller's next
    // check has to show it.
    void closeLayers()
    {
        for (int i = 0; i < 5 && anyPopup(m_client->view()); ++i) {
            QObject *top = topLayer(m_client->view());
            pressKey(*m_client, Qt::Key_Escape);
            waitUntil([&] { return topLayer(m_client->view()) != top; }, 3000);
        }
    }

    // Null while nothing in the window has the focus, so callers check it first.
    QQuickItem *focused() { return m_client->view()->activeFocusItem(); }
    // Looks at the focus item itself: a focused child of the named item does not count.
    bool focusOn(const QString &name, int timeoutMs = 5000)
    {
        return waitUntil([&] { return focused() && focused()->objectName() == name; }, timeoutMs);
    }
    // Sends the keys to the window and not to an item, so the letters land wherever the focus
    // really is. For ASCII text only: toLatin1() gives 0 for a character outside Latin-1.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_client->view(), c.toLatin1());
    }
    // A control that isn't shown also gives an empty string, so compare with a text that is not
    // empty.
    QString textOf(const QString &name)
    {
        QQuickItem *item = findShown(*m_client, name);
        return item ? item->property("text").toString() : QString();
    }

    // The chat with Ben as a page, its composer empty and focused.
    QQuickItem *openTheChat()
    {
        // Each step returns null when it times out, so the caller has one pointer to verify.
        // Layers go first, then the home page, so that the chat is opened from the same place
        // whatever the test before left behind.
        closeLayers();
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        if (!waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000))
            return nullptr;
        if (!openChat(*m_client, m_chat->chatId, QStringLiteral("Ben"), m_chat->ben.id))
            return nullptr;
        // A bubble shows that the messages have arrived, and an idle StackView that the page has
        // stopped sliding. Before that, a click aimed at an item's position could miss it.
        if (!waitUntil([&] { return findShown(*m_client, QStringLiteral("bubble")) != nullptr; }, 10000)
            || !waitUntil([&] { return !eval(*m_client, "RootNavigator.currentPage.StackView.view.busy").toBool(); }, 5000))
            return nullptr;
        // The composer is not clicked: opening the chat must give it the focus by itself.
        QQuickItem *field = waitAtRest(*m_client, QStringLiteral("messageField"));
        if (!field || !focusOn(QStringLiteral("messageField")))
            return nullptr;
        // Clears whatever text the field opened with, as the tests compare its whole content.
        field->setProperty("text", QString());
        return field;
    }

    // The bubble of the text `text`, wholly in view.
    QQuickItem *bubbleOf(const QString &text)
    {
        // Walks all items breadth first, taking from the front and adding children at the back. It
        // doesn't stop at a match, so of several equal texts the last one visited is returned;
        // null if there is none.
        QQuickItem *found = nullptr;
        QList<QQuickItem *> todo{m_client->view()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (item->objectName() == u"messageText" && isShown(item) && item->property("text").toString() == text)
                found = item;
            todo += item->childItems();
        }
        return found;
    }

    bool waitPopup(const QString &name, bool shown = true)
    {
        // Opened: its entry has finished; closed: its exit too.
        return waitUntil(
            [&] {
                // `opened` turns true only when the enter transition is over, so a popup still
                // sliding in does not pass. For closing, the popup must no longer be found as
                // shown at all.
                QObject *popup = shownPopup(*m_client, name);
                return shown ? popup && popup->property("opened").toBool() : !popup;
            },
            5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before the client starts, so that warnings from loading the QML are recorded
        // too.
        QmlWarningLog::install();
        m_chat = std::make_unique<TwoClientChat>();
        FakeService &fake = m_chat->fake;
        seed(m_chat->ben.id, QStringLiteral("Lunch at one?"), 120);
        // Gives Ben's message the reaction chip, from which the whoReactedSheet rows start.
        fake.state().messages.last().reactions.insert(m_chat->ben.id, QStringLiteral("👍"));
        // Sent by the signed-in user, as the edit rows need a message of one's own.
        seed(m_chat->asha.id, QStringLiteral("Sounds good"), 60);
        // A second chat, so the forward sheet has a target.
        m_cara = fake.addUser({.username = QStringLiteral("cara")});
        const QString other = fake::newId();
        fake.state().conversations.insert(other, FakeConversation{.id = other,
                                                                  .type = QStringLiteral("private"),
                                                                  .members = {m_chat->asha.id, m_cara.id},
                                                                  .createdBy = m_chat->asha.id});
        fake.state().contacts[m_chat->asha.id] = {m_chat->ben.id, m_cara.id};
        // The seeding is done and the process configured before startClient(), so the client finds
        // both on its first load.
        m_chat->configureThisProcess(m_dir.path());
        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitSignedIn(*m_client));
    }
    void cleanupTestCase()
    {
        // The client goes first, while the service it talks to still exists and the log still
        // takes messages.
        m_client.reset();
        QmlWarningLog::uninstall();
    }

    // Four layers, each closed in two ways, make eight rows with names such as "forwardSheet,
    // Escape".
    void aClosedLayerGivesTheComposerItsKeys_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<bool>("byEscape");
        for (const char *layer : {"messageOptionsSheet", "editMessageDialog", "forwardSheet", "whoReactedSheet"}) {
            QTest::addRow("%s, Escape", layer) << layer << true;
            QTest::addRow("%s, a choice", layer) << layer << false;
        }
    }
    void aClosedLayerGivesTheComposerItsKeys()
    {
        QFETCH(QString, layer);
        QFETCH(bool, byEscape);
        QQuickItem *field = openTheChat();
        QVERIFY(field);
        // Brings the newest message, the one to be right-clicked, into view.
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.messageList.scrollToBottom()"));

        if (layer == u"whoReactedSheet") {
            QVERIFY(waitAtRest(*m_client, QStringLiteral("reactionChip")));
            QVERIFY(clickOn(*m_client, QStringLiteral("reactionChip")));
        } else {
            // The options of the own message, at the pointer, by a right click on its text.
            QQuickItem *bubble = waitAtRest([&] { return bubbleOf(QStringLiteral("Sounds good")); });
            QVERIFY(bubble);
            QTest::mouseClick(m_client->view(), Qt::RightButton, {}, centreOf(bubble));
            QVERIFY(waitPopup(QStringLiteral("messageOptionsSheet")));
            // The edit dialog and the forward sheet open from an entry of the options sheet, so
            // these rows go through two layers before the keys return. The plain options row stops
            // at the first.
            if (layer == u"editMessageDialog") {
                QVERIFY(clickOn(*m_client, QStringLiteral("entry_edit")));
            } else if (layer == u"forwardSheet") {
                QVERIFY(clickOn(*m_client, QStringLiteral("entry_forward")));
            }
        }
        QVERIFY2(waitPopup(layer), qPrintable(layer));
        if (byEscape) {
            pressKey(*m_client, Qt::Key_Escape);
        } else {
            // For each layer, a control that closes it by a choice. forwardTarget_0 exists because
            // initTestCase() seeded the chat with Cara.
            const QString choice = layer == u"messageOptionsSheet" ? QStringLiteral("entry_copy")
                                   : layer == u"editMessageDialog" ? QStringLiteral("editSave")
                                   : layer == u"forwardSheet"      ? QStringLiteral("forwardTarget_0")
                                                                   : QStringLiteral("whoReactedClose");
            QVERIFY(waitUntil([&] { return findShown(*m_client, choice) != nullptr; }, 5000));
            QVERIFY2(clickOn(*m_client, choice), qPrintable(choice));
        }
        QVERIFY(waitPopup(layer, false));
        // The layer under test may have had another beneath it, so the window must be free of
        // popups before a key is typed.
        QVERIFY(waitUntil([&] { return !anyPopup(m_client->view()); }, 3000));
        // Still the same page, so `field` from openTheChat() is still the composer on screen.
        QCOMPARE(eval(*m_client, kPage).toString(), QStringLiteral("ChatScreen"));
        // Typed with no click before it: a click on the composer would give it the focus and hide
        // what is tested.
        type(QStringLiteral("k"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("k"));
        // Leaves no text behind for the next row.
        field->setProperty("text", QString());
    }

    // Open or closed, the emoji panel leaves the keys with the composer.
    void theEmojiPanelLeavesTheKeysWithTheComposer()
    {
        QQuickItem *field = openTheChat();
        QVERIFY(field);
        // A click on a button can take the focus along; here it must stay in the composer.
        QVERIFY(clickOn(*m_client, QStringLiteral("emojiButton")));
        QVERIFY(waitUntil([&] { return findShown(*m_client, QStringLiteral("emojiPanel")) != nullptr; }, 5000));
        type(QStringLiteral("a"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("a"));
        QVERIFY(clickOn(*m_client, QStringLiteral("emojiButton")));
        QVERIFY(waitUntil([&] { return findShown(*m_client, QStringLiteral("emojiPanel")) == nullptr; }, 5000));
        type(QStringLiteral("b"));
        // "ab" and not just "b": closing the panel neither took the keys nor dropped the letter
        // typed while it was open.
        QCOMPARE(field->property("text").toString(), QStringLiteral("ab"));
        field->setProperty("text", QString());
    }

    // A screen or dialog with text fields opens with its first one focused:
    // a letter typed at once lands there.
    void aFormOpensWithItsFirstFieldFocused_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("field");
        QTest::newRow("New Group") << "/groups/create"
                                   << "subjectField";
        QTest::newRow("Change e-mail") << "/settings/change-email"
                                       << "addressField";
        QTest::newRow("Change password") << "/settings/change-password"
                                         << "field_Current Password";
    }
    void aFormOpensWithItsFirstFieldFocused()
    {
        QFETCH(QString, route);
        QFETCH(QString, field);
        closeLayers();
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000));
        // The route is pasted into a JavaScript string in single quotes, so a row's route must not
        // contain one.
        eval(*m_client, QStringLiteral("Router.pushPage('%1')").arg(route));
        // On failure the message names the item that has the focus instead, or "nothing".
        QVERIFY2(focusOn(field), qPrintable(focused() ? focused()->objectName() : QStringLiteral("nothing")));
        type(QStringLiteral("m"));
        QCOMPARE(textOf(field), QStringLiteral("m"));
    }

    void sendPhotoOpensWithTheCaptionFocused()
    {
        QVERIFY(openTheChat());
        // Answers in place of the system's file dialog, which a test could not operate.
        FakeFileSelector picker;
        FileSelectorStandIn standIn(picker);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        picker.openAnswer = m_dir.filePath(QStringLiteral("lake.png"));
        // The very path the picker will answer with, written before the gallery entry is clicked,
        // so the chosen file exists and is a real picture.
        QVERIFY(image.save(*picker.openAnswer));
        standIn.use();
        QVERIFY(clickOn(*m_client, QStringLiteral("attachButton")));
        QVERIFY(waitPopup(QStringLiteral("attachmentSheet")));
        QVERIFY(clickOn(*m_client, QStringLiteral("attachGallery")));
        QVERIFY(waitPopup(QStringLiteral("attachConfirmDialog")));
        // The caption must have the focus when the dialog has opened; nothing clicks it.
        QVERIFY(focusOn(QStringLiteral("attachCaption")));
        type(QStringLiteral("c"));
        QCOMPARE(textOf(QStringLiteral("attachCaption")), QStringLiteral("c"));
        // Leaves the dialog by Escape, so that the chat is free of layers again.
        pressKey(*m_client, Qt::Key_Escape);
        QVERIFY(waitPopup(QStringLiteral("attachConfirmDialog"), false));
    }

    // Tab goes from field to field (the eye buttons are for the pointer),
    // Enter submits; a shown mismatch goes once the fields match.
    void changePasswordByTheKeyboard()
    {
        closeLayers();
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000));
        eval(*m_client, QStringLiteral("Router.pushPage('/settings/change-password')"));
        QVERIFY(focusOn(QStringLiteral("field_Current Password")));
        // The fake's count runs over all tests, so later checks are relative to this value.
        const int requests = m_chat->fake.requestCount("POST", QStringLiteral("/users/me/change-password"));
        type(QStringLiteral("secret12"));
        // One Tab has to reach the next field. If an eye button took part in the tab order, the
        // focus would stop there and the check below would fail.
        pressKey(*m_client, Qt::Key_Tab);
        QVERIFY(focusOn(QStringLiteral("field_New Password")));
        type(QStringLiteral("newpass99"));
        pressKey(*m_client, Qt::Key_Tab);
        QVERIFY(focusOn(QStringLiteral("field_Confirm New Password")));
        // One character short of "newpass99", so the two fields differ until the last 9 is typed.
        type(QStringLiteral("newpass9"));
        pressKey(*m_client, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return eval(*m_client, "RootNavigator.currentPage.controller.confirmError").toString()
                                       == u"Passwords do not match"; },
                          3000));
        // Read only after the error is shown, when the submit has been handled. An unchanged count
        // means the mismatch was stopped in the client.
        QCOMPARE(m_chat->fake.requestCount("POST", QStringLiteral("/users/me/change-password")), requests);
        // Goes to the confirm field without a click, as a refused submit must leave the focus
        // there. It completes the match, and the error must go without another submit.
        type(QStringLiteral("9"));
        QVERIFY(waitUntil([&] { return eval(*m_client, "RootNavigator.currentPage.controller.confirmError").toString().isEmpty(); },
                          3000));
        // The Enter key of the number pad, where the first submit used Return. Qt has a separate
        // code for each, and both must submit.
        pressKey(*m_client, Qt::Key_Enter);
        // Waits for one request more than at the start, so an earlier one can't satisfy it.
        QVERIFY(m_chat->fake.waitForRequest("POST", QStringLiteral("/users/me/change-password"), requests + 1));
        const QJsonObject body = m_chat->fake.lastRequest("POST", QStringLiteral("/users/me/change-password"))->object();
        QCOMPARE(body.value(u"current_password").toString(), QStringLiteral("secret12"));
        QCOMPARE(body.value(u"new_password").toString(), QStringLiteral("newpass99"));
    }

    void enterStartsTheUnsavedNumberChat()
    {
        closeLayers();
        eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(waitUntil([&] { return eval(*m_client, kPage).toString() == u"homeScreen"; }, 5000));
        // Read before the page opens, as the base for the search that Return must cause.
        const int searches = m_chat->fake.requestCount("GET", QStringLiteral("/users/search"));
        eval(*m_client, QStringLiteral("Router.pushPage('/qr-scanner')"));
        QVERIFY(waitAtRest(*m_client, QStringLiteral("messageUnsavedNumber")));
        QVERIFY(clickOn(*m_client, QStringLiteral("messageUnsavedNumber")));
        QVERIFY(waitPopup(QStringLiteral("directUnsavedChatDialog")));
        // The number field has to be focused on opening, because the digits are typed without a
        // click.
        QVERIFY(focusOn(QStringLiteral("unsavedPhoneField")));
        type(QStringLiteral("9876500001"));
        pressKey(*m_client, Qt::Key_Return);
        // The search for the number is the first visible effect of Return, and enough to show that
        // the key submitted the dialog.
        QVERIFY(m_chat->fake.waitForRequest("GET", QStringLiteral("/users/search"), searches + 1));
        // Whatever the answer to the search leaves open is closed here.
        closeLayers();
    }

    // Declared last, so it runs last and covers the warnings of the tests above; a new test
    // belongs before it.
    void noQmlWarnings() { QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n')))); }
};

// A full application object, as these tests need a real window that takes clicks and keys.
QTEST_MAIN(TestShellFocus)
#include "tst_shellfocus.moc"
