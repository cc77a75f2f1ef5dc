// The real app module and shell, signed in against the fake service, used
// as a person would: every chat of the list opened in turn, messages of the
// other side arriving by the feed while it is open, the list scrolled to its
// oldest row and back, then home again. Pass: the QML engine said nothing
// (no error, no "Component is not ready", no binding loop, no TypeError).

#include "support/ShellClients.h"
#include "fake/FakeService.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

namespace {

QStringList &engineWarnings()
{
    static QStringList list;
    return list;
}
QtMessageHandler previousHandler = nullptr;

// What the QML engine reports about our components: messages naming a QML
// file of the app, and those it writes without a file.
bool isQmlProblem(const QString &m)
{
    static const char *const marks[] = {"qrc:/", "QQmlComponent:", "Binding loop", "TypeError",
                                        "ReferenceError", "is not a type", "Cannot assign", "Unable to assign",
                                        "QML ", "depends on non-NOTIFYable"};
    for (const char *mark : marks)
        if (m.contains(QLatin1String(mark)))
            return true;
    return false;
}

void watch(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type >= QtWarningMsg && isQmlProblem(message))
        engineWarnings() << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

FakeMessage message(const QString &conversation, const QString &sender, const QString &text, int secondsAgo)
{
    FakeMessage m;
    m.id = fake::newId();
    m.conversationId = conversation;
    m.senderId = sender;
    m.type = QStringLiteral("text");
    m.content = text;
    m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
    return m;
}

} // namespace

class TestShellQmlWarnings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { previousHandler = qInstallMessageHandler(watch); }

    void everyChatOpensAndReceivesWithoutQmlWarnings()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const Account asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        const Account ben = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        const Account cleo = fake.addUser({.username = QStringLiteral("cleo"), .displayName = QStringLiteral("Cleo")});

        struct Chat {
            QString id, name, other;
            bool group = false;
        };
        QList<Chat> chats;
        const auto addChat = [&](const QString &type, const QString &name, const QList<QString> &members) {
            FakeConversation c;
            c.id = fake::newId();
            c.type = type;
            c.name = name;
            c.members = members;
            c.createdBy = asha.id;
            fake.state().conversations.insert(c.id, c);
            return c.id;
        };
        // A long chat with a reply, an edit and a deletion; a short one; an
        // empty one; a group.
        const QString longChat = addChat(QStringLiteral("private"), QString(), {asha.id, ben.id});
        for (int i = 0; i < 70; ++i)
            fake.state().messages << message(longChat, i % 3 ? ben.id : asha.id, QStringLiteral("Message %1").arg(i), 7000 - i * 60);
        FakeMessage reply = message(longChat, ben.id, QStringLiteral("An answer"), 30);
        reply.replyTo = fake.state().messages.last().id;
        fake.state().messages << reply;
        fake.state().messages[fake.state().messages.size() - 3].editedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        fake.state().messages[fake.state().messages.size() - 4].deleted = true;
        chats << Chat{longChat, QStringLiteral("Ben"), ben.id};
        const QString shortChat = addChat(QStringLiteral("private"), QString(), {asha.id, cleo.id});
        fake.state().messages << message(shortChat, cleo.id, QStringLiteral("Hi Asha"), 300);
        chats << Chat{shortChat, QStringLiteral("Cleo"), cleo.id};
        const QString group = addChat(QStringLiteral("group"), QStringLiteral("Weekend Trip"), {asha.id, ben.id, cleo.id});
        fake.state().messages << message(group, cleo.id, QStringLiteral("Who brings the tent?"), 200);
        chats << Chat{group, QStringLiteral("Weekend Trip"), QString(), true};
        const QString empty = addChat(QStringLiteral("private"), QString(), {ben.id, cleo.id, asha.id});
        chats << Chat{empty, QStringLiteral("Nobody yet"), cleo.id};

        connect(&fake, &FakeService::linkSessionOpened, this, [&](const QString &sid) { fake.approveLink(sid, asha.id); });
        QTemporaryDir dir;
        qputenv("NOLU_CONFIG", writeConfig(dir.path(), fake.origin()).toUtf8());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitUntil([&] { return eval(*a, "Router.location").toString() == u"/home"; }, 60000));
        QTest::qWait(500);

        // The other side writes through the service as its own client would.
        QNetworkAccessManager net;
        const auto sendAs = [&](const Account &who, const QString &conversation, const QString &text) {
            QNetworkRequest request(QUrl(fake.baseUrl() + QStringLiteral("/messages")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            request.setRawHeader("Authorization", "Bearer " + who.token.toUtf8());
            const QJsonObject body{{"conversation_uuid", conversation}, {"type", "text"}, {"content", text}};
            QNetworkReply *r = net.post(request, QJsonDocument(body).toJson());
            const bool done = waitUntil([&] { return r->isFinished(); }, 5000);
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r->deleteLater();
            return done && status >= 200 && status < 300;
        };

        for (const Chat &chat : std::as_const(chats)) {
            eval(*a, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: '%2', otherUserId: '%3', isGroup: %4})")
                         .arg(chat.id, chat.name, chat.other, chat.group ? QStringLiteral("true") : QStringLiteral("false")));
            QVERIFY(waitUntil([&] { return eval(*a, kOpenChat).toBool(); }, 10000));
            QVERIFY(waitUntil(
                [&] {
                    return eval(*a, "!!RootNavigator.currentPage.controller.session && !RootNavigator.currentPage.controller.session.loading").toBool();
                },
                10000));
            const int before = eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt();
            const Account &from = chat.other == ben.id || chat.group ? ben : cleo;
            for (int i = 0; i < 3; ++i) {
                QVERIFY(sendAs(from, chat.id, QStringLiteral("Live %1").arg(i)));
                QTest::qWait(150);
            }
            QVERIFY2(waitUntil([&] { return eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt() == before + 3; }, 15000),
                     qPrintable(chat.name));
            eval(*a, "RootNavigator.currentPage.messageList.view.positionViewAtBeginning()");
            QTest::qWait(300);
            eval(*a, "RootNavigator.currentPage.messageList.view.positionViewAtEnd()");
            QTest::qWait(300);
            eval(*a, "Router.popPage()");
            QVERIFY(waitUntil([&] { return !eval(*a, kOpenChat).toBool(); }, 10000));
            // Messages that arrive for a closed chat reach the list only.
            QVERIFY(sendAs(from, chat.id, QStringLiteral("After leaving")));
            QTest::qWait(500);
        }
        a.reset();
        QVERIFY2(engineWarnings().isEmpty(), qPrintable(engineWarnings().join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestShellQmlWarnings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellqmlwarnings.moc"
