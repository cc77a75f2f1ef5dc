// The real app module and shell against the fake service, signed in by the
// desktop link as Asha: a chat that goes while it is open says so and keeps
// the text being typed on the clipboard; then her phone logs this desktop
// out from its Linked Devices, and within one event poll the shell is on the
// sign-in screen saying why, with nothing of the account left on screen.

#include "support/TwoClientChat.h"
#include "support/QmlWarningLog.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

bool drawn(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0)
            return false;
    return true;
}

// The drawn items whose object name starts with `prefix`, anywhere in the window.
QList<QQuickItem *> shownItems(engine::ViewController &c, const QString &prefix)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> todo{c.view()->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (item->objectName().startsWith(prefix) && drawn(item))
            found << item;
        todo += item->childItems();
    }
    return found;
}

QQuickItem *findShown(engine::ViewController &c, const QString &name)
{
    for (QQuickItem *item : shownItems(c, name))
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// Pointer events do not reach the router's pages in an offscreen window: a
// tap is the control's own `clicked`, what its tap handler emits.
void click(QQuickItem *item)
{
    QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
}

} // namespace

class TestShellSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlWarningLog::install(); }
    void cleanupTestCase() { QmlWarningLog::uninstall(); }

    void goneChatThenSessionEndedElsewhere()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const QString groupId = fake::newId();
        fake.state().conversations.insert(groupId, FakeConversation{.id = groupId,
                                                                    .type = QStringLiteral("group"),
                                                                    .name = QStringLiteral("Trek"),
                                                                    .members = {chat.asha.id, chat.ben.id},
                                                                    .createdBy = chat.ben.id});
        QTemporaryDir dir;
        chat.configureThisProcess(dir.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));

        // The group opens in the home pane; Asha starts typing there.
        QQuickItem *row = nullptr;
        QVERIFY(waitUntil([&] { return (row = findShown(*a, QStringLiteral("conversationTile_") + groupId)) != nullptr; }, 15000));
        click(row);
        QQuickItem *field = nullptr;
        QVERIFY(waitUntil([&] { return (field = findShown(*a, QStringLiteral("messageField"))) != nullptr; }, 10000));
        field->forceActiveFocus();
        for (const QChar c : QStringLiteral("see you at the trailhead"))
            QTest::keyClick(a->view(), c.toLatin1());
        QVERIFY(waitUntil([&] { return field->property("text").toString() == u"see you at the trailhead"; }, 3000));

        // Ben removes her from the group: the next list refresh closes the pane, saying so.
        fake.state().conversations[groupId].members.removeAll(chat.asha.id);
        QVERIFY(waitUntil(
            [&] {
                return eval(*a, QStringLiteral("SnackBarHost.showing")).toBool()
                       && eval(*a, QStringLiteral("SnackBarHost.message")).toString().startsWith(QStringLiteral("This chat is no longer available"));
            },
            15000));
        QVERIFY(eval(*a, QStringLiteral("SnackBarHost.message")).toString().contains(QStringLiteral("clipboard")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("see you at the trailhead"));
        QVERIFY(!findShown(*a, QStringLiteral("messageField")));
        QVERIFY(findShown(*a, QStringLiteral("conversationTile_") + chat.chatId));

        // Her phone logs this desktop out (Linked Devices' "Log Out").
        QString deviceId;
        for (const LinkSession &l : fake.state().links)
            if (l.userId == chat.asha.id && l.status == QLatin1String("approved"))
                deviceId = l.id;
        QVERIFY(!deviceId.isEmpty());
        QNetworkAccessManager nam;
        QNetworkRequest revoke(QUrl(fake.baseUrl() + QStringLiteral("/auth/devices/") + deviceId));
        revoke.setRawHeader("Authorization", "Bearer " + chat.asha.token.toUtf8());
        std::unique_ptr<QNetworkReply> answer(nam.deleteResource(revoke));
        QVERIFY(waitUntil([&] { return answer->isFinished(); }, 5000));
        QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QElapsedTimer sinceRevoke;
        sinceRevoke.start();

        // Within one poll (3 s), plus the session list asked twice with its
        // 1.5 s pause between: the sign-in screen.
        QVERIFY(waitUntil([&] { return eval(*a, QStringLiteral("Router.location")).toString() == u"/auth/desktop-link"; }, 6000));
        QVERIFY2(sinceRevoke.elapsed() < 6000, qPrintable(QString::number(sinceRevoke.elapsed())));
        QQuickItem *notice = nullptr;
        QVERIFY(waitUntil([&] { return (notice = findShown(*a, QStringLiteral("sessionEndedNotice"))) != nullptr; }, 3000));
        QCOMPARE(notice->property("text").toString(), QStringLiteral("This desktop was logged out from another device"));
        QVERIFY(waitUntil([&] { return shownItems(*a, QStringLiteral("conversationTile_")).isEmpty(); }, 3000));
        QVERIFY(!findShown(*a, QStringLiteral("embeddedChat")));
        QVERIFY(!findShown(*a, QStringLiteral("sessionExpiredBanner")));
        QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join('\n')));
    }
};

QTEST_MAIN(TestShellSession)
#include "tst_shellsession.moc"
