// What a person types and does not send stays in that chat's composer
// through the real app module and shell: typed with keys into chat A, chat B
// opened from its row, chat A opened again, the text is there; in the wide
// layout (the chat in the right pane) and the narrow one (the chat as a page
// of its own, left by its back arrow).

#include "ChatRows.h"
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

    // The chat's own draft may be put back a moment after its field shows.
    bool fieldShows(engine::ViewController &c, const QString &text)
    {
        if (waitUntil([&] { return fieldText(c) == text; }, 5000))
            return true;
        qWarning() << "the field shows" << fieldText(c) << "not" << text;
        return false;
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
            QVERIFY(fieldShows(*a, forA));

            QVERIFY(openFromRow(*a, second, wide));
            QVERIFY(fieldShows(*a, QString()));
            typeInto(*a, QStringLiteral("to cara"));

            QVERIFY(openFromRow(*a, chat.chatId, wide));
            QVERIFY(fieldShows(*a, forA));
            QVERIFY(openFromRow(*a, second, wide));
            QVERIFY(fieldShows(*a, QStringLiteral("to cara")));

            // Emptied, for the next layout's round.
            for (const QString &id : {chat.chatId, second}) {
                QVERIFY(openFromRow(*a, id, wide));
                QVERIFY(inPlace(*a));
                QVERIFY(clickOn(*a, QStringLiteral("messageField")));
                QTest::keySequence(a->view(), QKeySequence::SelectAll);
                QTest::keyClick(a->view(), Qt::Key_Backspace);
                QVERIFY(fieldShows(*a, QString()));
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
