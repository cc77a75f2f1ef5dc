// A settings file or a box cache that cannot be read: the chat list names
// the file and offers "Keep a copy and start fresh" instead of claiming
// there are no chats; the fresh start keeps the file aside first.

#include "home/HomeFixture.h"

#include "core/services/AccountSession.h"
#include "core/services/ChatLockGate.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StorageProblems.h"
#include "features/conversations/ui/ChatsTabController.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    void init()
    {
        f = std::make_unique<HomeFixture>();
        SettingsStore::resetForTests();
        StorageProblems::instance().resetForTests();
    }
    void cleanup()
    {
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
        QCOMPARE(tab.rows()->rowCount(), 0);
        QVERIFY(tab.storageNotice().contains(QDir::toNativeSeparators(path)));
        QVERIFY(tab.storageNotice().startsWith(QStringLiteral("The settings file could not be read")));

        async::waitFor(tab.startFreshTask());
        QVERIFY(ChatLockService::instance().listsKnown());
        QCOMPARE(tab.body(), QStringLiteral("list"));
        QCOMPARE(tab.rows()->rowCount(), 2);
        QCOMPARE(bytesOf(SettingsStore::obtain()->unreadableCopyPath()), QByteArray("not json"));
        QVERIFY(!SettingsStore::obtain()->unreadable());
    }

    void boxCacheThatCannotBeOpened()
    {
        // Something in the cache folder's place: the boxes cannot be opened.
        const QString folder = LocalDb::accountFolder(f->me.id);
        writeBytes(folder, "in the way");
        QVERIFY(!async::waitFor(account::enter(f->me.id)));
        f->answerList({});
        f->load();
        ChatsTabController tab(tabDeps());
        QCOMPARE(tab.body(), QStringLiteral("storage"));
        QVERIFY(tab.storageNotice().contains(QStringLiteral("The chat cache could not be read")));

        async::waitFor(tab.startFreshTask());
        QVERIFY(LocalDb::initialized());
        QCOMPARE(bytesOf(folder + QStringLiteral(".unreadable")), QByteArray("in the way"));
        QCOMPARE(tab.body(), QStringLiteral("empty"));
    }
};

QTEST_GUILESS_MAIN(TestUnreadableFiles)
#include "tst_unreadablefiles.moc"
