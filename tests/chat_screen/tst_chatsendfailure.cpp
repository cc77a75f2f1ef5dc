// A refused send through the real app module and shell, signed in against the
// fake service: the error banner stays across the chat's page polls, the
// failed bubble says why it failed, and it is sent again, by its own menu's
// "Retry" and by a tap on its red mark, until the service takes it. The run
// draws no QML warning.

#include "support/ShellInput.h"
#include "support/TwoClientChat.h"
#include "support/QmlWarningLog.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

const char *kSession = "RootNavigator.currentPage.controller.session";
} // namespace

class TestChatSendFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlWarningLog::install(); }
    void cleanupTestCase() { QmlWarningLog::uninstall(); }

    void sendErrorStaysAndTheRedMarkRetries()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        QTemporaryDir dir;
        chat.configureThisProcess(dir.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        QVERIFY(waitUntil([&] { return eval(*a, QStringLiteral("!!%1 && !%1.loading").arg(kSession)).toBool(); }, 10000));

        // The service refuses the send and its first retry.
        fake.overrideRoute("POST", QStringLiteral("/messages"),
                           Override::json(409, FakeService::failBody(QStringLiteral("Conversation is busy"))).times(2));
        eval(*a, "RootNavigator.currentPage.composer.textEdited('Are you there?', true)");
        QVERIFY(eval(*a, "RootNavigator.currentPage.composer.send()").toBool());
        const auto error = [&] { return eval(*a, QStringLiteral("%1.error").arg(kSession)).toString(); };
        QVERIFY(waitUntil([&] { return error() == u"Conversation is busy"; }, 10000));

        // Two page polls later (every 5 s) the banner still says it.
        const int pages = fake.requestCount("GET", QStringLiteral("/messages"));
        QVERIFY(fake.waitForRequest("GET", QStringLiteral("/messages"), pages + 2, 15000));
        QTest::qWait(300);
        QCOMPARE(error(), QStringLiteral("Conversation is busy"));
        QVERIFY(findShown(*a, "chatErrorBanner"));
        QVERIFY(waitUntil([&] { return findShown(*a, "failedNote") != nullptr; }, 5000));
        QCOMPARE(findShown(*a, "failedNote")->property("text").toString(),
                 QStringLiteral("Not sent: Conversation is busy · Tap the red mark to retry."));

        // A right click on the red mark opens the bubble's menu; its Retry is refused once more.
        QVERIFY(clickOn(*a, "failedMark", Qt::RightButton));
        QVERIFY(waitUntil([&] { return findShown(*a, "entry_retry") != nullptr; }, 5000));
        QTest::qWait(400); // opened fully
        QVERIFY(clickOn(*a, "entry_retry"));
        QVERIFY(fake.waitForRequest("POST", QStringLiteral("/messages"), 2, 10000));
        QVERIFY(waitUntil([&] { return findShown(*a, "failedMark") != nullptr && error() == u"Conversation is busy"; },
                          10000));

        // A tap on it: sent, once, and the banner is gone.
        QVERIFY(waitUntil([&] { return shownPopup(*a, QStringLiteral("messageOptionsSheet")) == nullptr; }, 5000));
        QVERIFY(clickOn(*a, "failedMark"));
        const auto lastStatus = [&] {
            return eval(*a, "RootNavigator.currentPage.controller.rows.rowAt(RootNavigator.currentPage.controller.rows.count - 1).status")
                .toString();
        };
        QVERIFY2(waitUntil([&] { return lastStatus() == u"sent"; }, 10000), qPrintable(lastStatus()));
        QCOMPARE(eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt(), 1);
        QCOMPARE(fake.requestCount("POST", QStringLiteral("/messages")), 3);
        QCOMPARE(chat.messagesOnService(), 1);
        QVERIFY(error().isEmpty());
        QVERIFY(!findShown(*a, "chatErrorBanner"));
        QVERIFY(!findShown(*a, "failedMark"));
        a.reset();
        QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatSendFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatsendfailure.moc"
