// A settings file or a box cache that cannot be read: the chat list names
// the file and offers "Keep a copy and start fresh" instead of claiming
// there are no chats; the fresh start keeps the file aside first.

#include "home/HomeFixture.h"

#include "core/database/Box.h"
#include "core/database/BoxLock.h"
#include "core/services/AccountSession.h"
#include "core/services/ChatLockGate.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StorageProblems.h"
#include "features/conversations/ui/ChatsTabController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// Spoils, refuses or locks real files on disk, then enters the account and looks at what the chat
// list makes of it. HomeFixture supplies the account and the service's list, and
// ChatsTabController turns these and the storage state into body(), rows() and storageNotice().
// The tests then run startFreshTask() and compare the files with what was there before.
// SettingsStore and StorageProblems are shared by the whole process, so init and cleanup reset
// both. The damage must be in place before the account::enter call under test, since that call
// reads the files.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first. A failed open marks the test failed but returns just from
// this helper; the file is closed, and so flushed, when f goes out of scope.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestUnreadableFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeFixture> f;

    // The lock service and gate are the real singletons, while push and logout do nothing. The
    // conversations callback looks f up when called, so a controller built from this must be gone
    // before cleanup resets the fixture; the tests keep theirs as locals.
    ChatsTabDeps tabDeps()
    {
        ChatsTabDeps d;
        d.lock = []() -> ChatLockService & { return ChatLockService::instance(); };
        d.gate = []() -> ChatLockGate & { return ChatLockGate::instance(); };
        d.conversations = [this]() -> ConversationsNotifier & { return *f->notifier; };
        d.currentUser = [] { return std::optional<UserModel>(); };
        d.push = [](QString, QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(); };
        d.logout = []() -> QCoro::Task<> { co_return; };
        return d;
    }

private Q_SLOTS:
    // The resets follow the fixture's construction, so whatever that loaded or reported is
    // dropped.
    void init()
    {
        f = std::make_unique<HomeFixture>();
        SettingsStore::resetForTests();
        StorageProblems::instance().resetForTests();
    }
    // The real file reader comes back first, then the account is left while the fixture still
    // exists. The final resets drop what the teardown itself loaded or reported.
    void cleanup()
    {
        SettingsStore::setFileReaderForTests({});
        account::leave();
        f.reset();
        SettingsStore::resetForTests();
        StorageProblems::instance().resetForTests();
    }

    void settingsThatAreNotJson()
    {
        const QString path = storage::dataFilePath(storage::kSettingsFileName);
        writeBytes(path, "not json");
        async::waitFor(account::enter(f->me.id));
        QVERIFY(!ChatLockService::instance().listsKnown());
        f->answerList({privateJson("c1", "Ravi", "hi"), groupJson("g1", "Design")});
        f->load();
        ChatsTabController tab(tabDeps());
        QCOMPARE(tab.body(), QStringLiteral("storage"));
        // The service answered two chats, but without the lock lists nobody can say which of them
        // are locked, so none is shown.
        QCOMPARE(tab.rows()->rowCount(), 0);
        QVERIFY(tab.storageNotice().contains(QDir::toNativeSeparators(path)));
        QVERIFY(tab.storageNotice().startsWith(QStringLiteral("The settings file could not be read")));

        async::waitFor(tab.startFreshTask());
        QVERIFY(ChatLockService::instance().listsKnown());
        QCOMPARE(tab.body(), QStringLiteral("list"));
        // With the lists known again, both chats from the same answer appear without another load.
        QCOMPARE(tab.rows()->rowCount(), 2);
        // The copy must hold the original bytes, not an empty or rewritten file.
        QCOMPARE(bytesOf(SettingsStore::obtain()->unreadableCopyPath()), QByteArray("not json"));
        QVERIFY(!SettingsStore::obtain()->unreadable());
    }

    // The system refuses the read at start: the lists are unknown, not empty,
    // until a later read succeeds, by the next access or a change on disk.
    void settingsTheSystemRefusesToRead_data()
    {
        // Two ways to recover: false makes this window access the store again, true changes the
        // file through a second store.
        QTest::addColumn<bool>("byWatcher");
        QTest::newRow("next access") << false;
        QTest::newRow("another window writes") << true;
    }
    void settingsTheSystemRefusesToRead()
    {
        QFETCH(bool, byWatcher);
        const QString path = storage::dataFilePath(storage::kSettingsFileName);
        // The full key of this account's locked chats: prefix, account id, then the setting's
        // name. Its value locks c1.
        const QString member = QLatin1String(storage::kSettingsPrefix) + QStringLiteral("account:") + f->me.id
                               + QStringLiteral(":nolu_locked_conversations");
        writeBytes(path, QJsonDocument(QJsonObject{{member, QJsonArray{"c1"}}}).toJson());
        // Shared ownership, because the store keeps the reader until cleanup, after this
        // function's locals are gone.
        auto refuse = std::make_shared<bool>(true);
        // No value means the read was refused, which differs from an empty file. Once the flag is
        // cleared, the same reader returns the real bytes.
        SettingsStore::setFileReaderForTests([refuse](const QString &file) -> std::optional<QByteArray> {
            if (*refuse)
                return std::nullopt;
            return bytesOf(file);
        });

        async::waitFor(account::enter(f->me.id));
        QVERIFY(!ChatLockService::instance().listsKnown());
        f->answerList({privateJson("c1", "Ravi", "secret"), privateJson("c2", "Mina", "hi")});
        f->load();
        ChatsTabController tab(tabDeps());
        QCOMPARE(tab.body(), QStringLiteral("storage"));
        // c1 is locked on disk, so showing any rows now could reveal its "secret" message.
        QCOMPARE(tab.rows()->rowCount(), 0);
        QVERIFY(tab.storageNotice().contains(QDir::toNativeSeparators(path)));

        // Nothing is written over a file whose content is unknown, not even
        // by the fresh start.
        const QByteArray before = bytesOf(path);
        QVERIFY(!SettingsStore::obtain()->setString(QStringLiteral("nolu_theme_mode"), QStringLiteral("dark")));
        // Unlike the file that is not JSON, this one has no bytes that could be copied aside, so
        // the fresh start must leave it, the lists and the reported problem as they are.
        async::waitFor(tab.startFreshTask());
        QCOMPARE(bytesOf(path), before);
        QVERIFY(!ChatLockService::instance().listsKnown());
        QVERIFY(StorageProblems::instance().has(StorageProblems::Kind::Settings));

        *refuse = false;
        if (byWatcher)
            QVERIFY(SettingsStore::openFile(path)->setString(QStringLiteral("nolu_theme_mode"), QStringLiteral("dark")));
        else
            SettingsStore::obtain();
        QTRY_VERIFY(ChatLockService::instance().listsKnown());
        // The lock written before the refusal is still there, so the recovery read the old file;
        // in the watcher case the other store's write kept it too.
        QVERIFY(ChatLockService::instance().isLocked(QStringLiteral("c1")));
        QVERIFY(!StorageProblems::instance().has(StorageProblems::Kind::Settings));
        QCOMPARE(tab.body(), QStringLiteral("list"));
        // Two chats less the locked c1 leaves one row.
        QCOMPARE(tab.rows()->rowCount(), 1);
    }

    // Another window of the profile has the account's cache: it is sound,
    // so nothing offers to replace it and nothing moves it.
    void boxCacheHeldByAnotherWindow()
    {
        // Entering and leaving once creates the box files, so there is something to compare with
        // afterwards.
        async::waitFor(account::enter(f->me.id));
        account::leave();
        const QString folder = LocalDb::accountFolder(f->me.id);
        const QStringList boxes{QStringLiteral("*") + db::kBoxDataExtension};
        const QStringList before = QDir(folder).entryList(boxes, QDir::Files);
        QVERIFY(!before.isEmpty());
        // A separate lock object in this process plays the other window. It must hold the lock
        // file before the account is entered again.
        db::BoxLock other;
        QVERIFY(other.acquire(folder + QStringLiteral("/conversations") + db::kBoxLockExtension));

        QVERIFY(!async::waitFor(account::enter(f->me.id)));
        f->answerList({});
        f->load();
        ChatsTabController tab(tabDeps());
        QCOMPARE(tab.body(), QStringLiteral("storage"));
        QVERIFY(tab.storageNotice().startsWith(QStringLiteral("The chat cache is in use by another window: ")));
        QVERIFY(!tab.storageFreshStart());

        // The fresh start is called although it is not offered, to prove that it moves and
        // replaces nothing while the lock is held.
        async::waitFor(tab.startFreshTask());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".unreadable")));
        QCOMPARE(QDir(folder).entryList(boxes, QDir::Files), before);
        QVERIFY(tab.storageNotice().startsWith(QStringLiteral("The chat cache is in use by another window: ")));

        // The window waits for it: once the other lets go, it takes the cache.
        other.release();
        // No second enter() is made: the app itself must notice the freed lock and open the cache,
        // and it gets ten seconds for that.
        QTRY_VERIFY_WITH_TIMEOUT(LocalDb::initialized(), 10000);
        QVERIFY(!StorageProblems::instance().any());
        QCOMPARE(tab.body(), QStringLiteral("empty"));
    }

    void boxCacheThatCannotBeOpened()
    {
        // Something in the cache folder's place: the boxes cannot be opened.
        const QString folder = LocalDb::accountFolder(f->me.id);
        // A plain file at the folder's path means that the folder can be neither opened nor
        // created.
        writeBytes(folder, "in the way");
        QVERIFY(!async::waitFor(account::enter(f->me.id)));
        f->answerList({});
        f->load();
        ChatsTabController tab(tabDeps());
        QCOMPARE(tab.body(), QStringLiteral("storage"));
        QVERIFY(tab.storageNotice().contains(QStringLiteral("The chat cache could not be read")));

        async::waitFor(tab.startFreshTask());
        QVERIFY(LocalDb::initialized());
        // The obstacle is kept under the ".unreadable" name, and its old path is free for the new
        // cache folder.
        QCOMPARE(bytesOf(folder + QStringLiteral(".unreadable")), QByteArray("in the way"));
        QCOMPARE(tab.body(), QStringLiteral("empty"));
    }
};

// No window is made, so the tests run on the core application without a GUI; they read controllers
// and models, not QML items.
QTEST_GUILESS_MAIN(TestUnreadableFiles)
#include "tst_unreadablefiles.moc"
