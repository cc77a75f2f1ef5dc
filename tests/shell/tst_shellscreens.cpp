// The real app module and shell against the fake service, signed in as Asha,
// driven by mouse clicks and keys at the items' places on screen: screens
// follow what changed (a photo Ben sent shows in his details' media tab, a
// group renamed shows in its chat's header, a group left closes its chat at
// once and nothing more is asked about it, a posted status shows in the
// Status tab without a tab switch), and the New Group rows hold still under
// the pointer.

#include "support/ShellInput.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"
#include "support/fakes/FakeFileSelector.h"
#include "support/QmlWarningLog.h"


#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

namespace {

} // namespace

class TestShellScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;
    QString m_groupId;
    Account m_meera;

    bool onPage(const QString &name)
    {
        return eval(*m_client, QStringLiteral("RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''"))
                   .toString()
               == name;
    }
    // On that page, its entry settled (a page takes no input while it moves in).
    bool settledOn(const QString &name)
    {
        return waitUntil(
            [&] {
                return onPage(name)
                       && !eval(*m_client, QStringLiteral("RootNavigator.currentPage.StackView.view.busy")).toBool();
            },
            5000);
    }
    bool waitShown(const QString &name, int timeoutMs = 10000)
    {
        return waitUntil([&] { return findShown(*m_client, name) != nullptr; }, timeoutMs);
    }
    QString textOf(const QString &name)
    {
        QQuickItem *item = findShown(*m_client, name);
        return item ? item->property("text").toString() : QString();
    }
    // The rows of the chat list (its view keeps removed rows for reuse, so
    // their items are no measure).
    int chatRows()
    {
        QQuickItem *tab = findShown(*m_client, QStringLiteral("chatsTab"));
        QObject *chats = tab ? tab->property("controller").value<QObject *>() : nullptr;
        QObject *rows = chats ? chats->property("rows").value<QObject *>() : nullptr;
        return rows ? rows->property("count").toInt() : -1;
    }
    // Opens the conversation in the home pane with a click on its row.
    void openInPane(const QString &conversationId)
    {
        const QString row = QStringLiteral("conversationTile_") + conversationId;
        QVERIFY(waitShown(row, 15000));
        QVERIFY(clickOn(*m_client, row));
        QVERIFY(waitShown(QStringLiteral("messageField")));
    }

    // Ben's own client, as far as this test needs it: a request with his token.
    QJsonObject asBen(const QByteArray &method, const QString &path, QHttpMultiPart *form, const QJsonObject &body = {})
    {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m_chat->fake.baseUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + m_chat->ben.token.toUtf8());
        std::unique_ptr<QNetworkReply> reply;
        if (form) {
            reply.reset(nam.post(request, form));
            form->setParent(reply.get());
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply.reset(nam.sendCustomRequest(request, method, QJsonDocument(body).toJson()));
        }
        if (!waitUntil([&] { return reply->isFinished(); }, 5000))
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarningLog::install();
        m_chat = std::make_unique<TwoClientChat>();
        FakeService &fake = m_chat->fake;
        m_groupId = fake::newId();
        fake.state().conversations.insert(m_groupId, FakeConversation{.id = m_groupId,
                                                                      .type = QStringLiteral("group"),
                                                                      .name = QStringLiteral("Trek"),
                                                                      .members = {m_chat->asha.id, m_chat->ben.id},
                                                                      .createdBy = m_chat->asha.id});
        m_meera = fake.addUser({.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera Iyer")});
        fake.state().contacts[m_chat->asha.id] = {m_chat->ben.id, m_meera.id};
        m_chat->configureThisProcess(m_dir.path());
        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitSignedIn(*m_client));
        QVERIFY(waitShown(QStringLiteral("navigationRail")));
    }
    void cleanupTestCase()
    {
        m_client.reset();
        QmlWarningLog::uninstall();
    }

    void init()
    {
        if (!onPage(QStringLiteral("homeScreen")))
            eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(settledOn(QStringLiteral("homeScreen")));
    }

    // Ben sends a photo in their chat; Asha's view of his details shows its tile.
    void mediaTabShowsAPhotoSentInTheChat()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"beach.png\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
        file.setBody(png);
        QHttpPart kind;
        kind.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"type\""));
        kind.setBody("image");
        form->append(file);
        form->append(kind);
        const QString mediaId = asBen("POST", QStringLiteral("/media"), form).value("data").toObject().value("id").toString();
        QVERIFY(!mediaId.isEmpty());
        const QJsonObject sent = asBen("POST", QStringLiteral("/messages"), nullptr,
                                       QJsonObject{{"conversation_uuid", m_chat->chatId},
                                                   {"type", "image"},
                                                   {"content", ""},
                                                   {"media_id", mediaId}});
        QVERIFY2(sent.value("success").toBool(), QJsonDocument(sent).toJson().constData());

        // His details, as a tap on his name in a chat opens them (the chat
        // itself is left closed, so only the tab loads the photo).
        QVERIFY(waitShown(QStringLiteral("conversationTile_") + m_chat->chatId, 15000));
        eval(*m_client, QStringLiteral("Router.pushPage('/profile/%1')").arg(m_chat->ben.id));
        QVERIFY(settledOn(QStringLiteral("userDetailScreen")));
        QVERIFY(waitShown(QStringLiteral("detailTab_MEDIA")));
        QVERIFY(clickOn(*m_client, QStringLiteral("detailTab_MEDIA")));
        QVERIFY(waitUntil(
            [&] {
                QQuickItem *tile = findShown(*m_client, QStringLiteral("mediaTile_0"));
                return tile && tile->property("status").toInt() == 1; // Image.Ready
            },
            10000));
        QVERIFY(!findShown(*m_client, QStringLiteral("mediaFailed")));
        QVERIFY(!findShown(*m_client, QStringLiteral("mediaTile_1")));
    }

    // A rename in the group's details shows in the header of its open chat.
    void renameShowsInTheChatHeader()
    {
        openInPane(m_groupId);
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("chatTitle")) == u"Trek"; }, 5000));
        QVERIFY(clickOn(*m_client, QStringLiteral("titleArea")));
        QVERIFY(settledOn(QStringLiteral("groupInfoScreen")));
        QVERIFY(waitShown(QStringLiteral("editGroupButton")));
        QVERIFY(clickOn(*m_client, QStringLiteral("editGroupButton")));
        QVERIFY(waitShown(QStringLiteral("groupNameField")));
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("groupNameField")) == u"Trek"; }, 5000));
        QVERIFY(clickOn(*m_client, QStringLiteral("groupNameField")));
        QTest::keyClick(m_client->view(), Qt::Key_End);
        for (const QChar c : QStringLiteral(" Crew"))
            QTest::keyClick(m_client->view(), c.toLatin1());
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("groupNameField")) == u"Trek Crew"; }, 3000));
        QVERIFY(clickOn(*m_client, QStringLiteral("saveGroupButton")));
        QVERIFY(waitUntil([&] { return !shownPopup(*m_client, QStringLiteral("editGroupSheet")); }, 5000));
        QCOMPARE(m_chat->fake.state().conversations.value(m_groupId).name, QStringLiteral("Trek Crew"));
        QVERIFY(clickOn(*m_client, QStringLiteral("backButton")));
        QVERIFY(settledOn(QStringLiteral("homeScreen")));
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("chatTitle")) == u"Trek Crew"; }, 3000));
    }

    // Leaving closes the open chat within a second, and its polls stop.
    void leavingClosesTheChatAtOnce()
    {
        if (!findShown(*m_client, QStringLiteral("messageField")))
            openInPane(m_groupId);
        QVERIFY(clickOn(*m_client, QStringLiteral("titleArea")));
        QVERIFY(settledOn(QStringLiteral("groupInfoScreen")));
        QVERIFY(waitShown(QStringLiteral("leaveButton")));
        QVERIFY(clickOn(*m_client, QStringLiteral("leaveButton")));
        QVERIFY(waitShown(QStringLiteral("confirmLeave")));
        QElapsedTimer sinceLeave;
        sinceLeave.start();
        QVERIFY(clickOn(*m_client, QStringLiteral("confirmLeave")));
        QVERIFY(waitUntil(
            [&] {
                return onPage(QStringLiteral("homeScreen")) && !findShown(*m_client, QStringLiteral("chatAppBar"))
                       && chatRows() == 1;
            },
            1000));
        QVERIFY(sinceLeave.elapsed() <= 1000);
        // Left here: no notice that the chat went.
        QVERIFY(!eval(*m_client, QStringLiteral("SnackBarHost.showing")).toBool()
                || !eval(*m_client, QStringLiteral("SnackBarHost.message")).toString().startsWith(u"This chat"));
        QVERIFY(!m_chat->fake.state().conversations.value(m_groupId).members.contains(m_chat->asha.id));
        // Nothing after the leave itself.
        int before = 0;
        for (const LoggedRequest &r : m_chat->fake.requests()) {
            ++before;
            if (r.method == "POST" && r.path.endsWith(u"/leave"))
                break;
        }
        const auto sinceTheLeave = [&] {
            QStringList asked;
            const QList<LoggedRequest> all = m_chat->fake.requests();
            for (qsizetype i = before; i < all.size(); ++i)
                if (all[i].path.contains(m_groupId) || all[i].query.toString().contains(m_groupId)
                    || all[i].body.contains(m_groupId.toUtf8()))
                    asked << QString::fromLatin1(all[i].method) + QLatin1Char(' ') + all[i].path;
            return asked;
        };
        // Longer than the chat's page poll.
        QTest::qWait(6500);
        QCOMPARE(sinceTheLeave(), QStringList());
    }

    // Two clicks at the rows of Ben and Meera, at the places they had before
    // the first one: the first choice moves nothing, so both are chosen.
    void newGroupRowsHoldStillUnderThePointer()
    {
        eval(*m_client, QStringLiteral("Router.pushPage('/groups/create')"));
        const QString ben = QStringLiteral("contactRow_") + m_chat->ben.id;
        const QString meera = QStringLiteral("contactRow_") + m_meera.id;
        QVERIFY(waitShown(ben) && waitShown(meera));
        QVERIFY(settledOn(QStringLiteral("createGroupScreen")));
        const QPoint first = centreOf(findShown(*m_client, ben));
        const QPoint second = centreOf(findShown(*m_client, meera));
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, first);
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, second);
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("sectionLine")) == u"2 selected"; }, 3000));
        QVERIFY(waitShown(QStringLiteral("memberChip_") + m_chat->ben.id, 3000));
        QVERIFY(waitShown(QStringLiteral("memberChip_") + m_meera.id, 3000));
    }

    // A status posted on the Status tab, typed or a photo picked in the
    // composer, shows in the own row at once, in both layouts (the wide one
    // loads the tab anew at each switch, the narrow one keeps it), with no
    // tab switch to reload it.
    void aPostedStatusShowsAtOnce_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("nav");
        QTest::addColumn<bool>("photo");
        QTest::newRow("text, wide") << 1200 << QStringLiteral("navButton_") << false;
        QTest::newRow("text, narrow") << 500 << QStringLiteral("bottomNav_") << false;
        QTest::newRow("photo from the composer, wide") << 1200 << QStringLiteral("navButton_") << true;
    }
    void aPostedStatusShowsAtOnce()
    {
        QFETCH(int, width);
        QFETCH(QString, nav);
        QFETCH(bool, photo);
        // Asha's earlier statuses are old, so only a fresh one reads "Just now".
        for (auto &st : m_chat->fake.state().statuses)
            st.createdAt = QDateTime::currentDateTimeUtc().addDays(-3).toString(Qt::ISODate);
        const QSize before = m_client->view()->size();
        m_client->view()->resize(width, before.height());
        const auto restore = qScopeGuard([&] { m_client->view()->resize(before); });
        QVERIFY(waitShown(nav + QStringLiteral("Status")));
        QVERIFY(clickOn(*m_client, nav + QStringLiteral("Status")));
        QVERIFY(waitShown(QStringLiteral("ownStatusRow")));
        QQuickItem *own = findShown(*m_client, QStringLiteral("ownStatusRow"));
        QVERIFY(waitUntil([&] { return !own->property("subtitle").toString().isEmpty(); }, 5000));
        QVERIFY(!own->property("subtitle").toString().startsWith(u"Just now"));

        QVERIFY(clickOn(*m_client, QStringLiteral("typeStatusButton")));
        QVERIFY(waitShown(QStringLiteral("composerField")));
        QVERIFY(clickOn(*m_client, QStringLiteral("composerField")));
        for (const QChar c : QStringLiteral("Monsoon"))
            QTest::keyClick(m_client->view(), c.toLatin1());
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("composerField")) == u"Monsoon"; }, 3000));
        const int posts = m_chat->fake.requestCount("POST", "/statuses");
        FakeFileSelector picker;
        FileSelectorStandIn standIn(picker);
        if (photo) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            picker.openAnswer = m_dir.filePath(QStringLiteral("beach.png"));
            QVERIFY(image.save(*picker.openAnswer));
            standIn.use();
        }
        QVERIFY(clickOn(*m_client, photo ? QStringLiteral("composerPhoto") : QStringLiteral("postStatusButton")));
        QVERIFY(m_chat->fake.waitForRequest("POST", "/statuses", posts + 1));
        const QJsonObject posted = m_chat->fake.lastRequest("POST", "/statuses")->object();
        QCOMPARE(posted.contains(u"media_id"), photo);
        QCOMPARE(posted.contains(u"text_content"), !photo);
        QVERIFY(waitUntil([&] { return !shownPopup(*m_client, QStringLiteral("statusComposer")); }, 5000));

        // The same row, still on the Status tab: it reads the new status's time.
        QCOMPARE(findShown(*m_client, QStringLiteral("ownStatusRow")), own);
        QVERIFY2(waitUntil([&] { return own->property("subtitle").toString().startsWith(u"Just now"); }, 3000),
                 qPrintable(own->property("subtitle").toString()));
        QCOMPARE(own->property("ring").toString(), QStringLiteral("own"));
        QVERIFY(clickOn(*m_client, nav + QStringLiteral("Chats")));
    }

    // A PDF sent with a caption: the message carries the file's name, then the
    // caption on a line of its own, and the sender's bubble shows both apart.
    // A document from a client that sends the caption alone: the receiver's
    // Save As offers the caption with the extension its bytes call for.
    void aDocumentSentWithACaptionKeepsWhatItIs()
    {
        const QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
        FakeFileSelector picker;
        FileSelectorStandIn standIn(picker);
        standIn.use();

        // Asha sends report.pdf with the caption "Q3 numbers".
        picker.openAnswer = m_dir.filePath(QStringLiteral("report.pdf"));
        QFile file(*picker.openAnswer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        openInPane(m_chat->chatId);
        QVERIFY(clickOn(*m_client, QStringLiteral("attachButton")));
        QVERIFY(waitAtRest(*m_client, QStringLiteral("attachDocument")));
        QVERIFY(clickOn(*m_client, QStringLiteral("attachDocument")));
        QQuickItem *caption = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((caption = waitAtRest(*m_client, QStringLiteral("attachCaption"))) && caption->hasActiveFocus(), 10000);
        for (const QChar c : QStringLiteral("Q3 numbers"))
            QTest::keyClick(m_client->view(), c.toLatin1());
        const int sends = m_chat->fake.requestCount("POST", QStringLiteral("/messages"));
        QVERIFY(clickOn(*m_client, QStringLiteral("attachConfirmSend")));
        QVERIFY(m_chat->fake.waitForRequest("POST", QStringLiteral("/messages"), sends + 1, 10000));
        const QJsonObject sent = m_chat->fake.lastRequest("POST", QStringLiteral("/messages"))->object();
        QCOMPARE(sent.value(u"type").toString(), QStringLiteral("document"));
        QCOMPARE(sent.value(u"content").toString(), QStringLiteral("report.pdf\nQ3 numbers"));
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("documentCaption")) == u"Q3 numbers"; }, 10000));
        QCOMPARE(textOf(QStringLiteral("documentLabel")), QStringLiteral("report.pdf"));

        // Ben sends one the same way; Asha saves it.
        const QString mediaId = fake::newId();
        m_chat->fake.state().media.insert(mediaId, MediaBlob{.id = mediaId,
                                                             .ownerId = m_chat->ben.id,
                                                             .fileName = QStringLiteral("minutes.pdf"),
                                                             .contentType = QStringLiteral("application/pdf"),
                                                             .kind = QStringLiteral("document"),
                                                             .bytes = pdf});
        const QJsonObject got = asBen("POST", QStringLiteral("/messages"), nullptr,
                                      QJsonObject{{"conversation_uuid", m_chat->chatId},
                                                  {"type", "document"},
                                                  {"content", "the minutes"},
                                                  {"media_id", mediaId}});
        QVERIFY2(got.value("success").toBool(), QJsonDocument(got).toJson().constData());
        QQuickItem *label = nullptr;
        QVERIFY(waitUntil(
            [&] {
                QList<QQuickItem *> todo{m_client->view()->contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem *item = todo.takeFirst();
                    if (item->objectName() == u"documentLabel" && isShown(item)
                        && item->property("text").toString() == u"the minutes")
                        label = item;
                    todo += item->childItems();
                }
                return label != nullptr;
            },
            15000));
        // Its own Save As button, in the bubble that holds the label.
        QQuickItem *save = nullptr;
        for (QQuickItem *p = label; p && !save; p = p->parentItem()) {
            QList<QQuickItem *> todo = p->childItems();
            while (!todo.isEmpty() && !save) {
                QQuickItem *item = todo.takeFirst();
                if (item->objectName() == u"saveAsButton")
                    save = item;
                todo += item->childItems();
            }
        }
        QVERIFY(save);
        picker.saveAnswer = m_dir.filePath(QStringLiteral("saved-minutes.pdf"));
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, centreOf(save));
        QVERIFY(waitUntil([&] { return QFile::exists(*picker.saveAnswer); }, 10000));
        QCOMPARE(picker.calls.last().kind, QStringLiteral("save"));
        QCOMPARE(picker.calls.last().suggestedName, QStringLiteral("the minutes.pdf"));
        QFile saved(*picker.saveAnswer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), pdf);
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("snackBarText")).startsWith(u"File saved to "); }, 5000));
    }

    void noQmlWarnings() { QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n')))); }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestShellScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellscreens.moc"
