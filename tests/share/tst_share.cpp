// Shared content: the channel intake, the hold until the home screen is
// ready, and the recipient sheet's sends against the fake service.

#include "support/ScreenHarness.h"
#include "support/ScreenItems.h"
#include "api/ApiTestEnv.h"

#include "core/storage/SettingsStore.h"
#include "core/services/ChatLockService.h"
#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/services/E2eeService.h"
#include "core/services/notifications/NotificationService.h"
#include "features/share/data/ShareSender.h"
#include "core/services/share/ShareService.h"
#include "core/storage/TokenStorage.h"
#include "engine/MethodChannel.h"
#include "fake/FakeService.h"
#include "features/chat/data/MessageRepository.h"
#include "features/conversations/data/ConversationRepository.h"
#include "features/share/ui/ShareRecipientController.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::findItem;
using nolu::test::Override;

namespace {

// One call of the sheet's openChat hook, recorded instead of navigated, so a test can compare the
// route and the extras it would have opened with.
struct Opened {
    QString path;
    QVariantMap extras;
};

// A running fake server, a client signed in as asha, and two conversations to share into. Members
// are destroyed in reverse order, so the repositories go before the client they refer to, and the
// client before the server. Controllers made by sheet() keep pointers into this object, so a test
// must declare the Fixture first and let it die last.
struct Fixture {
    FakeService fake;
    std::unique_ptr<nolu::test::ApiTestEnv> env;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ConversationRepository> conversations;
    std::unique_ptr<MessageRepository> messages;
    nolu::test::Account asha;
    nolu::test::Account ravi;
    QString privateId;
    QString groupId;
    QTemporaryDir files;
    // Ids the sheet is told are locked. The isLocked hook reads this set at each call, so a change
    // counts from the sheet's next check.
    QSet<QString> locked;
    QList<Opened> opened;

    Fixture()
    {
        // A failed QVERIFY here would only leave the constructor and let the test go on without a
        // server; qFatal ends the whole run.
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
        LocalDb::resetForTesting();
        asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        ravi = fake.addUser({.username = QStringLiteral("ravi"), .displayName = QStringLiteral("Ravi")});
        // The token is saved through one temporary TokenStorage and the client is given another,
        // so the two meet in the stored value, not in the object. Saving comes first so that the
        // client starts out signed in.
        async::waitFor(TokenStorage().saveToken(asha.token));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        client = std::make_unique<ApiClient>(TokenStorage(), options);
        conversations = std::make_unique<ConversationRepository>(*client);
        messages = std::make_unique<MessageRepository>(*client);
        // The private conversation has no name of its own, so the sheet has to title it after the
        // other member: textSends() expects "Ravi".
        privateId = addConversation(QStringLiteral("private"), {}, {asha.id, ravi.id});
        groupId = addConversation(QStringLiteral("group"), QStringLiteral("Team"), {asha.id, ravi.id});
        // Signed in as asha: her (empty) lock lists are known.
        SettingsStore::setAccount(asha.id);
        async::waitFor(ChatLockService::instance().init());
    }
    // The lock service, the account setting and the local database outlive this object, so they
    // are put back here for the next test. This body runs before any member is destroyed, while
    // the client still exists.
    ~Fixture()
    {
        ChatLockService::instance().reset();
        SettingsStore::setAccount(QString());
        LocalDb::resetForTesting();
    }

    // Writes straight into the server's state, so no request is made and request counts stay
    // untouched. The id comes from the table size plus one: conv-1 for the first, conv-2 for the
    // second, unique as long as nothing is removed. members must not be empty, since its first
    // entry becomes the creator.
    QString addConversation(const QString &type, const QString &name, const QStringList &members)
    {
        nolu::test::FakeConversation c;
        c.id = QStringLiteral("conv-%1").arg(fake.state().conversations.size() + 1);
        c.type = type;
        c.name = name;
        c.members = members;
        c.createdBy = members.first();
        fake.state().conversations.insert(c.id, c);
        return c.id;
    }

    // The bytes include the name, so two files never have equal content by accident. The file
    // lasts as long as the Fixture, and asking for the same name again overwrites it.
    QString file(const QString &name)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("bytes of " + name.toUtf8());
        return path;
    }

    // Returns a controller whose first load has already finished, so rowOf() can be used at once.
    // The dependencies go in before the load because that is where the repository is needed.
    std::unique_ptr<ShareRecipientController> sheet(const QVariantMap &content)
    {
        auto c = std::make_unique<ShareRecipientController>();
        ShareSheetDeps deps;
        deps.conversations = conversations.get();
        deps.sender = std::make_shared<ApiShareSender>(client.get(), messages.get());
        deps.isLocked = [this](const QString &id) { return locked.contains(id); };
        deps.openChat = [this](const QString &path, const QVariantMap &extras) { opened.append({path, extras}); };
        c->setDeps(deps);
        c->setContentMap(content);
        async::waitFor(c->loadConversations());
        return c;
    }

    // Searches the rows the list shows now, so the index holds only until the next load or search.
    // It is -1 when the conversation is hidden, which conversationList() uses to check a locked
    // chat.
    int rowOf(ShareRecipientController &c, const QString &id)
    {
        auto *list = c.conversations();
        for (int i = 0; i < list->rowCount(); ++i)
            if (list->at(i).id == id)
                return i;
        return -1;
    }

    // A copy of what the server has stored, not of what was posted: a message answered by an error
    // override does not appear, while one a test put into the state directly does.
    QList<nolu::test::FakeMessage> sent() const { return fake.state().messages; }
};

// The text and mimeType keys are there even when their value is an invalid QVariant, so the reader
// has to treat a null value like a missing key.
QVariantMap content(const QString &type, const QVariant &text, const QStringList &paths = {},
                    const QVariant &mime = {})
{
    return {{"type", type}, {"text", text}, {"paths", paths}, {"mimeType", mime}};
}

} // namespace

// Qt Test runs each private slot, and for a slot with a matching _data slot, once per row. A test
// that needs the server builds its own Fixture inside the slot, so counts of messages and uploads
// start from zero for each row.
class TestShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sharedContentFromMap()
    {
        const SharedContent empty = SharedContent::fromMap({});
        QCOMPARE(empty.type, QStringLiteral("text"));
        QVERIFY(!empty.text && !empty.mimeType && empty.paths.isEmpty());
        // Values of the wrong type are turned into text rather than dropped: the number 7 becomes
        // "7", and the 3 in the path list becomes "3".
        const SharedContent c = SharedContent::fromMap(
            {{"type", 7}, {"text", "hi"}, {"paths", QVariantList{"/a.png", 3}}, {"mimeType", "image/png"}});
        QCOMPARE(c.type, QStringLiteral("7"));
        QCOMPARE(c.paths, (QStringList{"/a.png", "3"}));
        QCOMPARE(c.mimeType.value_or(QString()), QStringLiteral("image/png"));
        // Round trip: toMap() must write whatever fromMap() reads, or content would change when it
        // is passed on as a map.
        QCOMPARE(SharedContent::fromMap(c.toMap()), c);
    }

    void mediaSends_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // clang-format off: one case a line
        QTest::newRow("images with a caption") << "image/png"
                                               << "  Look at these "
                                               << "image"
                                               << "Look at these";
        QTest::newRow("images without one") << "image/jpeg"
                                            << ""
                                            << "image"
                                            << "📷 Photo";
        QTest::newRow("videos") << "video/mp4"
                                << ""
                                << "video"
                                << "🎥 Video";
        // The message type follows the MIME type, but the placeholder text is the same one a plain
        // document gets.
        QTest::newRow("audio") << "audio/aac"
                               << ""
                               << "audio"
                               << "📄 Document";
        QTest::newRow("no MIME type") << ""
                                      << ""
                                      << "document"
                                      << "📄 Document";
        // clang-format on
    }

    // The files all end in .png whatever the row, so a correct type for the video, audio and
    // document rows can only have come from the MIME type and not from the suffix.
    void mediaSends()
    {
        QFETCH(QString, mime);
        QFETCH(QString, caption);
        QFETCH(QString, type);
        QFETCH(QString, text);
        Fixture f;
        const QStringList paths{f.file("a.png"), f.file("b.png"), f.file("c.png")};
        // The column is a QString and cannot be invalid, so an empty one is turned into an invalid
        // QVariant to mean no MIME type. The shared text "ignored" shows that a share with files
        // uses the caption or a placeholder: a send that fell back to it would fail the content
        // check below.
        auto sheet = f.sheet(content(QStringLiteral("file"), QStringLiteral("ignored"), paths,
                                     mime.isEmpty() ? QVariant() : QVariant(mime)));
        sheet->setCaption(caption);
        QSignalSpy closed(sheet.get(), &ShareRecipientController::closeRequested);
        QSignalSpy statuses(sheet.get(), &ShareRecipientController::sendingChanged);
        async::waitFor(sheet->sendToConversation(sheet->targetOf(f.rowOf(*sheet, f.groupId))));

        const auto sent = f.sent();
        QCOMPARE(sent.size(), 3); // one per file, no separate text message
        const auto uploads = f.fake.requests("POST", QStringLiteral("/media"));
        QCOMPARE(uploads.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sent[i].type, type);
            QCOMPARE(sent[i].content, text);
            QCOMPARE(sent[i].conversationId, f.groupId);
            // The media id must be one the server handed out, and the stored name must match path
            // i, so this catches both a mixed-up id and files sent out of order.
            QVERIFY(f.fake.state().media.contains(sent[i].mediaId));
            QCOMPARE(f.fake.state().media.value(sent[i].mediaId).fileName, QFileInfo(paths[i]).fileName());
        }
        QCOMPARE(closed.size(), 1);
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].path, QStringLiteral("/chat/") + f.groupId);
        QCOMPARE(f.opened[0].extras, (QVariantMap{{"name", "Team"}, {"isGroup", true}}));
        // sendingChanged also reports a new status text, so three files give at least 1 + 3 = 4
        // signals. The check is a lower bound and leaves room for further changes.
        QVERIFY(statuses.size() >= 4); // preparing, then each upload
        // The last status stays in place after the send has finished, which is why it can still be
        // read here.
        QCOMPARE(sheet->statusText(), QStringLiteral("Uploading attachment 3/3..."));
    }

    // The caption column tells a null QString from an empty one: QString() leaves the caption
    // alone, while "" is an edit that clears it.
    void textSends_data()
    {
        QTest::addColumn<QVariantMap>("shared");
        QTest::addColumn<QString>("caption"); // null: leave the sheet's own start
        QTest::addColumn<QString>("expect");  // empty: nothing sent
        // clang-format off: one case a line
        QTest::newRow("text with paths sends only the text")
            << content("text", "hello", {"/tmp/x.png"}, "image/png") << QString() << "hello";
        QTest::newRow("edited caption wins") << content("text", "hello") << "  bye "
                                             << "bye";
        QTest::newRow("file share without paths: caption") << content("file", "t") << "cap"
                                                           << "cap";
        // A cleared caption falls back to the shared text, so "t" is sent rather than an empty
        // message.
        QTest::newRow("file share without paths: its text") << content("file", "t") << ""
                                                            << "t";
        QTest::newRow("nothing at all") << content("file", QVariant()) << ""
                                        << "";
        // clang-format on
    }

    void textSends()
    {
        QFETCH(QVariantMap, shared);
        QFETCH(QString, caption);
        QFETCH(QString, expect);
        Fixture f;
        auto sheet = f.sheet(shared);
        // isNull() and not isEmpty(): an empty caption must still reach setCaption(), or the rows
        // that clear it would test the untouched sheet instead.
        if (!caption.isNull())
            sheet->setCaption(caption);
        async::waitFor(sheet->sendToConversation(sheet->targetOf(f.rowOf(*sheet, f.privateId))));
        // The first row carries a path and an image MIME type, so this shows that content of type
        // text never uploads its files.
        QVERIFY(f.fake.requests("POST", QStringLiteral("/media")).isEmpty());
        const auto sent = f.sent();
        QCOMPARE(sent.size(), expect.isEmpty() ? 0 : 1);
        if (!expect.isEmpty()) {
            QCOMPARE(sent[0].type, QStringLiteral("text"));
            // Texts travel encrypted, as from the chat itself.
            QVERIFY(E2eeService::isEncrypted(sent[0].content));
            // Decrypting needs the conversation's id as well as the content. Media captions
            // differ: mediaSends() compares them as plain text.
            QCOMPARE(E2eeService::instance().decryptMessage(sent[0].content, f.privateId), expect);
        }
        // The chat opens either way.
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened[0].extras, (QVariantMap{{"name", "Ravi"}, {"isGroup", false}}));
    }

    // Three sends on one sheet to one target. The sheet has to remember between them which files
    // went, so the order of the steps matters: 1 of 2 sent, still 1 of 2, then both.
    void failures()
    {
        Fixture f;
        const QStringList paths{f.file("a.png"), f.file("b.png")};
        auto sheet = f.sheet(content(QStringLiteral("image"), QVariant(), paths, QStringLiteral("image/png")));
        QSignalSpy failed(sheet.get(), &ShareRecipientController::failed);
        QSignalSpy closed(sheet.get(), &ShareRecipientController::closeRequested);
        const QVariantMap target = sheet->targetOf(f.rowOf(*sheet, f.privateId));

        // The second upload comes back without an id: a failure, never "sent".
        QJsonObject noId;
        noId.insert(QStringLiteral("type"), QStringLiteral("image"));
        // The newest override answers first: a real upload once, then none with an id.
        f.fake.overrideRoute("POST", QStringLiteral("/media"), Override::json(200, FakeService::okBody(noId)));
        // This override has no answer of its own, so the real upload handler runs, and once()
        // removes it after that. The first file therefore gets a real id, and the second falls
        // through to the override above, which gives none.
        f.fake.overrideRoute("POST", QStringLiteral("/media"), Override::delayed(0).once());
        async::waitFor(sheet->sendToConversation(target));
        QCOMPARE(failed.size(), 1);
        // It says how many went.
        QCOMPARE(failed[0][0].toString(),
                 QStringLiteral("Failed to share: Server did not return a media ID (1 of 2 files sent)"));
        QCOMPARE(f.sent().size(), 1); // the first file stays sent
        // The flag has to drop after a failure too, otherwise the next try would be taken for a
        // second tap and ignored.
        QVERIFY(!sheet->sending());
        QVERIFY(f.opened.isEmpty());
        QCOMPARE(closed.size(), 0);

        // An upload error: reported, and the sheet can try again; each try
        // goes on from the first file not sent, never repeating the first.
        f.fake.clearOverrides();
        // The first file is skipped on this try, so the single failure hits the second file and
        // the count stays at 1 of 2.
        f.fake.overrideRoute("POST", QStringLiteral("/media"),
                             Override::json(500, FakeService::failBody(QStringLiteral("disk full"))).once());
        async::waitFor(sheet->sendToConversation(target));
        QCOMPARE(failed.size(), 2);
        QVERIFY(failed[1][0].toString().startsWith(QStringLiteral("Failed to share: ")));
        QVERIFY(failed[1][0].toString().endsWith(QStringLiteral("(1 of 2 files sent)")));
        // Only the second file is left to send. Starting over would give three messages instead of
        // two.
        async::waitFor(sheet->sendToConversation(target));
        QCOMPARE(f.sent().size(), 2);
        QCOMPARE(f.sent()[1].mediaId.isEmpty(), false);
        QCOMPARE(f.opened.size(), 1);
    }

    // A file uploaded whose message failed: sending again sends that message
    // with the same media and client message id, without a second upload.
    void resentShareReusesTheUploadedFile()
    {
        Fixture f;
        const QStringList paths{f.file("a.png"), f.file("b.png"), f.file("c.png")};
        auto sheet = f.sheet(content(QStringLiteral("image"), QVariant(), paths, QStringLiteral("image/png")));
        QSignalSpy failed(sheet.get(), &ShareRecipientController::failed);
        const QVariantMap target = sheet->targetOf(f.rowOf(*sheet, f.privateId));
        // Only the first message post fails. Its upload has already succeeded by then, which is
        // the state the retry must pick up from.
        f.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(500, FakeService::failBody(QStringLiteral("Try later"))).once());
        async::waitFor(sheet->sendToConversation(target));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0][0].toString().endsWith(QStringLiteral("(0 of 3 files sent)")), qPrintable(failed[0][0].toString()));
        // Sending stops at the first failure: the second and third files were not uploaded.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/media")), 1);

        async::waitFor(sheet->sendToConversation(target));
        QCOMPARE(failed.size(), 1);
        // One upload from the first try and two from the second; a total of 4 would mean the first
        // file was uploaded again.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/media")), 3);
        const auto posts = f.fake.requests("POST", QStringLiteral("/messages"));
        // The posts in order: the first file refused, the first file again, then the second and
        // third. Indexes 0 and 1 are thus the same message, and index 2 is a new one.
        QCOMPARE(posts.size(), 4);
        QCOMPARE(posts[1].object().value(QStringLiteral("media_id")), posts[0].object().value(QStringLiteral("media_id")));
        // The unchanged id marks the retry as the same message, while the check after it shows
        // that the next file gets an id of its own.
        QCOMPARE(posts[1].object().value(QStringLiteral("client_message_id")),
                 posts[0].object().value(QStringLiteral("client_message_id")));
        QVERIFY(posts[2].object().value(QStringLiteral("client_message_id"))
                != posts[1].object().value(QStringLiteral("client_message_id")));
        QCOMPARE(f.sent().size(), 3);
        QCOMPARE(f.opened.size(), 1);
    }

    void secondTapWhileSendingDoesNothing()
    {
        Fixture f;
        auto sheet = f.sheet(content(QStringLiteral("text"), QStringLiteral("once")));
        // The delay keeps the first send in flight long enough for the second tap to arrive during
        // it.
        f.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::delayed(200));
        const QVariantMap target = sheet->targetOf(f.rowOf(*sheet, f.privateId));
        // The task starts running at the call, so sending() is already true before anything waits
        // on it. It is kept in a variable so that it can be awaited after the second tap.
        auto first = sheet->sendToConversation(target);
        QVERIFY(sheet->sending());
        QCOMPARE(sheet->statusText(), QStringLiteral("Preparing message..."));
        async::waitFor(sheet->sendToConversation(target));
        // The second call returns without waiting for the first, so the first must finish before
        // the messages are counted. A task can only be moved, hence std::move.
        async::waitFor(std::move(first));
        QCOMPARE(f.sent().size(), 1);
        QCOMPARE(f.opened.size(), 1);
    }

    void conversationList()
    {
        Fixture f;
        nolu::test::FakeMessage m;
        m.id = QStringLiteral("m1");
        m.conversationId = f.privateId;
        m.senderId = f.ravi.id;
        m.type = QStringLiteral("text");
        m.content = QStringLiteral("the secret plan");
        m.createdAt = QStringLiteral("2030-01-01T00:00:00Z");
        // Put into the server's state directly and unencrypted, so the list can show the content
        // as it stands.
        f.fake.state().messages.append(m);
        f.locked.insert(f.privateId);
        auto sheet = f.sheet(content(QStringLiteral("text"), QStringLiteral("hi")));
        auto *list = sheet->conversations();
        // A locked chat is not offered at all: neither its name nor its last message.
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(sheet->caption(), QStringLiteral("hi"));
        QCOMPARE(f.rowOf(*sheet, f.privateId), -1);
        // With no message in the group there is nothing to preview, and the subtitle falls back to
        // a fixed label.
        QCOMPARE(list->subtitleAt(f.rowOf(*sheet, f.groupId)), QStringLiteral("Group chat"));
        f.locked.clear();
        // The lock set is a plain QSet that tells nobody about changes, so the list is loaded
        // again after clearing it.
        async::waitFor(sheet->loadConversations());
        // The query is trimmed and lower-cased before matching: "  RAV " becomes "rav", which
        // finds "Ravi" and leaves out "Team".
        sheet->setSearchText(QStringLiteral("  RAV "));
        QCOMPARE(sheet->query(), QStringLiteral("rav"));
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->subtitleAt(0), QStringLiteral("the secret plan"));
        sheet->setSearchText(QStringLiteral("nobody"));
        QCOMPARE(list->rowCount(), 0);
    }

    void listLoadError()
    {
        Fixture f;
        // A failed load without a cached list shows the error.
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             Override::json(500, FakeService::failBody(QStringLiteral("down"))));
        // Only the repository is set; the sender, lock and open-chat hooks stay empty, and loading
        // has to work without them. Nothing has been loaded since the Fixture reset the database,
        // so there is no cached list to fall back on.
        ShareRecipientController fresh;
        ShareSheetDeps deps;
        deps.conversations = f.conversations.get();
        fresh.setDeps(deps);
        async::waitFor(fresh.loadConversations());
        QVERIFY(!fresh.loading());
        QVERIFY(fresh.errorText().startsWith(QStringLiteral("Error loading chats: ")));
        QCOMPARE(fresh.conversations()->rowCount(), 0);
    }

    void sheetOpensInTheWindow()
    {
        Fixture f;
        QString error;
        auto window = test::showThemedWindow({}, error, {400, 700});
        QVERIFY2(window, qPrintable(error));
        QQuickView &view = *window;
        QQuickItem *root = view.rootObject();

        bool closed = false;
        // The captured reference lives in the lambda object and not in the coroutine's frame, so
        // open must outlive the task; it does, since the test waits for closed. The context item
        // is a parameter and is copied into the frame.
        auto open = [&closed](QQuickItem *context) -> QCoro::Task<> {
            co_await ShareService::openRecipientSheet(context, SharedContent::fromMap(content("text", "hello")));
            closed = true;
        };
        // The task ends only when the sheet closes, so waiting for it here would block the test
        // before it could close anything.
        async::spawn(open(root), "test.sheet");
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = findItem(view.contentItem(), QStringLiteral("conversationList"))));
        QTRY_COMPARE(list->property("count").toInt(), 2);
        QCOMPARE(findItem(view.contentItem(), QStringLiteral("captionField"))->property("text").toString(),
                 QStringLiteral("hello"));
        QQuickItem *panel = findItem(view.contentItem(), QStringLiteral("sharePanel"));
        // The panel takes 85% of the window height, 595 of 700, with less than a pixel allowed for
        // rounding.
        QVERIFY(qAbs(panel->height() - view.height() * 0.85) < 1);
        QVERIFY(!closed);
        // A QPointer turns null when its item is destroyed, so the check below proves the sheet is
        // gone and not merely hidden. The panel's parent is the sheet itself.
        QPointer<QQuickItem> sheet(panel->parentItem());
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet);
        QTRY_VERIFY(closed);
    }

    // A file name with "#", "%" or "?" is still the same file for the preview.
    void previewUrlKeepsTheWholePath()
    {
        Fixture f;
        QTemporaryDir dir;
        // Pasted into a URL as it is, "#" would start a fragment, "?" a query and "%" an escape,
        // and the path would be cut short or changed.
        const QString path = dir.filePath(QStringLiteral("trip #2 100% ?.png"));
        // A real image has to be on disk, because the preview must reach its ready state and not
        // just hold the right address.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "PNG"));
        QString error;
        auto window = test::showThemedWindow({}, error, {400, 700});
        QVERIFY2(window, qPrintable(error));
        QQuickView &view = *window;
        QQuickItem *root = view.rootObject();
        async::spawn(ShareService::openRecipientSheet(root, SharedContent::fromMap(content("file", QVariant(), {path}, "image/png"))),
                     "test.sheet");
        QQuickItem *preview = nullptr;
        QTRY_VERIFY((preview = findItem(view.contentItem(), QStringLiteral("previewImage"))));
        QCOMPARE(preview->property("source").toUrl().toLocalFile(), path);
        QTRY_COMPARE(preview->property("status").toInt(), 1); // Image.Ready
        // The sheet is a layer: Escape closes it.
        QPointer<QQuickItem> sheet(findItem(view.contentItem(), QStringLiteral("sharePanel"))->parentItem());
        QTest::keyClick(&view, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
    }

    // What screens reach from QML: the open conversation and the ready home screen.
    void qmlSingletons()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Nolu.App\nItem {\n"
                          "  property bool ready: typeof ShareService.onAppReady === 'function'\n"
                          "  Component.onCompleted: NotificationService.openConversationId = 'c9'\n}",
                          QUrl());
        // create() gives null on an error and otherwise hands over ownership. The item is declared
        // after the engine and so is destroyed before it.
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QVERIFY(item->property("ready").toBool());
        QCOMPARE(NotificationService::instance().openConversationId(), QStringLiteral("c9"));
    }

    void previewKinds()
    {
        ShareRecipientController c;
        // The MIME type decides first: the upper-case suffix alone does not count as an image, as
        // the next case shows.
        c.setContentMap(content("file", QVariant(), {"/x/photo.JPG"}, "image/heic"));
        QCOMPARE(c.previewKind(), QStringLiteral("image"));
        c.setContentMap(content("file", QVariant(), {"/x/photo.JPG"}));
        QCOMPARE(c.previewKind(), QStringLiteral("file")); // the suffix test is case-sensitive
        c.setContentMap(content("file", QVariant(), {"/x/a.jpeg"}));
        QCOMPARE(c.previewKind(), QStringLiteral("image"));
        c.setContentMap(content("text", "t"));
        QCOMPARE(c.previewKind(), QStringLiteral("text"));
    }

    void heldUntilTheHomeScreenIsReady()
    {
        QList<SharedContent> shown;
        QElapsedTimer timer;
        qint64 firstShownAfter = -1;
        // Stands in for the real sheet: it records the content and returns at once. The time is
        // taken only for the first item, and only if the timer has been started.
        ShareService service([&](QQuickItem *, SharedContent c) -> QCoro::Task<> {
            if (shown.isEmpty() && timer.isValid())
                firstShownAfter = timer.elapsed();
            shown.append(c);
            co_return;
        });
        QQuickItem page;
        // The service asks for the current page through this pointer, so the test can take the
        // page away later by setting it to null.
        QQuickItem *current = &page;
        // No host answers the channel here: the launch request fails quietly.
        service.init([&current] { return current; });
        QVERIFY(!service.heldContent());

        engine::MethodChannel host(ShareService::kChannel);
        async::waitFor(host.invokeMethod(QStringLiteral("onShareReceived"), content("text", "first")));
        // A payload that is not a map must be dropped without stopping the next valid one. Only
        // one item is held, so "newest" replaces "first".
        async::waitFor(host.invokeMethod(QStringLiteral("onShareReceived"), QStringLiteral("not a map")));
        async::waitFor(host.invokeMethod(QStringLiteral("onShareReceived"), content("text", "newest")));
        QCOMPARE(service.heldContent()->text.value_or(QString()), QStringLiteral("newest"));
        QVERIFY(shown.isEmpty());

        QQuickItem home;
        // Started before onAppReady() so that the measured time covers the whole pause.
        timer.start();
        service.onAppReady(&home);
        // The content is taken out of the hold as soon as the wait begins, so for a while it is
        // neither held nor shown.
        QVERIFY(!service.heldContent());
        QVERIFY(shown.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
        QVERIFY2(firstShownAfter >= 600, qPrintable(QString::number(firstShownAfter))); // not before the pause
        QCOMPARE(shown[0].text.value_or(QString()), QStringLiteral("newest"));

        // Once ready, content opens at once while the navigator has a page...
        async::waitFor(host.invokeMethod(QStringLiteral("onShareReceived"), content("text", "now")));
        // Checked without polling: the content has to be open by the time the channel call
        // returns, with no pause as on first start.
        QCOMPARE(shown.size(), 2);
        // ...and is held while it has none.
        current = nullptr;
        async::waitFor(host.invokeMethod(QStringLiteral("onShareReceived"), content("text", "later")));
        QCOMPARE(shown.size(), 2);
        QVERIFY(service.heldContent());

        // The home screen goes away during the wait: the content is held again.
        service.setOpenDelayMs(20);
        auto gone = std::make_unique<QQuickItem>();
        service.onAppReady(gone.get());
        // The page dies before the 20 ms are over, so the service must notice that when the wait
        // ends and put the content back instead of opening on a dead item.
        gone.reset();
        QTRY_VERIFY_WITH_TIMEOUT(service.heldContent(), 5000);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(service.heldContent()->text.value_or(QString()), QStringLiteral("later"));
        service.onAppReady(&home);
        // The three shown are "newest", "now" and "later": the content that lost its page is shown
        // once and not lost.
        QTRY_COMPARE(shown.size(), 3);
    }

    void contentSharedAtLaunch()
    {
        QList<SharedContent> shown;
        engine::MethodChannel host(ShareService::kChannel);
        // Set before init(), which asks for the launch content; a handler added afterwards could
        // miss that request. Other methods get a null answer.
        host.setMethodCallHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
            QVariant answer = method == QLatin1String("getInitialShare") ? QVariant(content("file", "x", {"/a.pdf"}))
                                                                         : QVariant();
            co_return answer;
        });
        ShareService service([&shown](QQuickItem *, SharedContent c) -> QCoro::Task<> {
            shown.append(c);
            co_return;
        });
        QQuickItem page;
        service.init([&page] { return &page; });
        QTRY_VERIFY(service.heldContent());
        QCOMPARE(service.heldContent()->paths, QStringList{"/a.pdf"});
        // There is a current page, but that is not enough: until onAppReady() is called, content
        // is held even when a page exists.
        QVERIFY(shown.isEmpty()); // the home screen is not ready yet
    }
};

// Makes the GUI application that the window tests need. The .moc include follows because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestShare)
#include "tst_share.moc"
