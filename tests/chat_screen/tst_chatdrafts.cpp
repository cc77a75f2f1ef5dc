// What a person types and does not send stays in that chat's composer
// through the real app module and shell: typed with keys into chat A, chat B
// opened from its row, chat A opened again, the text is there; in the wide
// layout (the chat in the right pane) and the narrow one (the chat as a page
// of its own, left by its back arrow).

#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

class TestChatDrafts : public QObject {
    Q_OBJECT

    QString fieldText(engine::ViewController &c)
    {
        QQuickItem *field = findShown(c, QStringLiteral("messageField"));
        return field ? field->property("text").toString() : QStringLiteral("<no field>");
    }

    // The conversation of the chat whose field shows, or empty.
    QString shownChat(engine::ViewController &c)
    {
        for (QQuickItem *i = findShown(c, QStringLiteral("messageField")); i; i = i->parentItem())
            if (QByteArray(i->metaObject()->className()).startsWith("ChatScreen")) {
                // A `var` property reads back as a script value.
                const QVariant id = i->property("conversationId");
                return id.metaType() == QMetaType::fromType<QJSValue>() ? id.value<QJSValue>().toString() : id.toString();
            }
        return {};
    }

    // Opens a chat from its row in the list (narrow: back to the list first);
    // true once its field shows.
    bool openFromRow(engine::ViewController &c, const QString &conversationId, bool wide)
    {
        if (!wide && findShown(c, QStringLiteral("chatBack"))
            && !(inPlace(c, QStringLiteral("chatBack")) && clickOn(c, QStringLiteral("chatBack"))))
            return false;
        const QString tile = QStringLiteral("conversationTile_") + conversationId;
        // The list may still be settling into place: a click that landed
        // beside the row is given again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!waitUntil([&] { return findShown(c, tile) != nullptr; }, 10000) || !clickOn(c, tile))
                return false;
            if (waitUntil([&] { return shownChat(c) == conversationId; }, 2500))
                return true;
        }
        qWarning() << "shows" << shownChat(c) << eval(c, QStringLiteral("Router.location")).toString()
                   << "embedded" << (findShown(c, QStringLiteral("embeddedChat")) != nullptr) << "field"
                   << (findShown(c, QStringLiteral("messageField")) != nullptr) << "pane"
                   << (findShown(c, QStringLiteral("rightPane")) != nullptr) << "wide"
                   << (findShown(c, QStringLiteral("wideLayout")) != nullptr)
                   << eval(c, QStringLiteral("RootNavigator.currentPage.objectName")).toString();
        return false;
    }

    // Once a page's slide in has ended: the item rests inside the window.
    bool inPlace(engine::ViewController &c, const QString &name = QStringLiteral("messageField"))
    {
        QPoint last(-1, -1);
        return waitUntil([&] {
            QQuickItem *field = findShown(c, name);
            if (!field)
                return false;
            const QPoint at = centreOf(field);
            const bool still = at == last && QRect(QPoint(0, 0), c.view()->size()).contains(at);
            last = at;
            return still;
        },
                         5000);
    }

    void typeInto(engine::ViewController &c, const QString &text)
    {
        QVERIFY(inPlace(c));
        QVERIFY(clickOn(c, QStringLiteral("messageField")));
        // The click gives the field the focus once the page has it.
        QQuickItem *field = findShown(c, QStringLiteral("messageField"));
        QVERIFY(waitUntil([&] { return field->hasActiveFocus(); }, 3000));
        const QString before = field->property("text").toString();
        for (const QChar ch : text)
            QTest::keyClick(c.view(), ch.toLatin1());
        QVERIFY(waitUntil([&] { return field->property("text").toString() == before + text; }, 3000));
    }

private Q_SLOTS:
    void typedTextComesBackWithItsChat()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const Account cara = fake.addUser({.username = QStringLiteral("cara")});
        const QString second = fake::newId();
        fake.state().conversations.insert(second, FakeConversation{.id = second,
                                                                   .type = QStringLiteral("private"),
                                                                   .members = {chat.asha.id, cara.id},
                                                                   .createdBy = chat.asha.id});
        QTemporaryDir dir;
        chat.configureThisProcess(dir.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));

        for (const bool wide : {true, false}) {
            a->view()->resize(wide ? 900 : 600, 700);
            QVERIFY(waitUntil([&] { return findShown(*a, QString::fromLatin1(wide ? "wideLayout" : "narrowLayout")) != nullptr; }, 10000));
            const QString forA = wide ? QStringLiteral("for ben, wide") : QStringLiteral("for ben, narrow");
            QVERIFY(openFromRow(*a, chat.chatId, wide));
            typeInto(*a, forA);
            QCOMPARE(fieldText(*a), forA);

            QVERIFY(openFromRow(*a, second, wide));
            QCOMPARE(fieldText(*a), QString());
            typeInto(*a, QStringLiteral("to cara"));

            QVERIFY(openFromRow(*a, chat.chatId, wide));
            QCOMPARE(fieldText(*a), forA);
            QVERIFY(openFromRow(*a, second, wide));
            QCOMPARE(fieldText(*a), QStringLiteral("to cara"));

            // Emptied, for the next layout's round.
            for (const QString &id : {chat.chatId, second}) {
                QVERIFY(openFromRow(*a, id, wide));
                QVERIFY(inPlace(*a));
                QVERIFY(clickOn(*a, QStringLiteral("messageField")));
                QTest::keySequence(a->view(), QKeySequence::SelectAll);
                QTest::keyClick(a->view(), Qt::Key_Backspace);
                QCOMPARE(fieldText(*a), QString());
            }
        }
        // Nothing typed went to the service.
        QCOMPARE(fake.requestCount("POST", QStringLiteral("/messages")), 0);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatDrafts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatdrafts.moc"
