// A computer an earlier version used: one Documents folder of documents and
// voice notes, one message cache, and one set of account values in the
// settings file, shared by every account. The person's files are never
// deleted, what the earlier version kept goes only to the account it can be
// tied to (the owner its cache records, else the stored session's), and no
// sign-in ever opens a chat that version had locked.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/Box.h"
#include "core/database/LocalDb.h"
#include "core/services/AccountSession.h"
#include "core/services/ChatLockService.h"
#include "core/services/MediaCacheService.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/TokenStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

namespace {
const QByteArray kEdited = "the person's own edits, saved in place\n";

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The earlier version's message cache, directly in the Documents folder:
// one conversation and its messages, owned by `owner` when one is recorded.
void writeSharedCache(const QString &documents, const QString &owner)
{
    auto conversations = db::Box::openFile(documents, QStringLiteral("conversations"));
    conversations->write(QStringLiteral("list"),
                         QVariantList{QVariantMap{{"id", "c1"}, {"type", "direct"}, {"other_user", QVariantMap{{"display_name", "Asha"}}}}});
    if (!owner.isEmpty())
        conversations->write(QStringLiteral("owner"), owner);
    db::Box::openFile(documents, QStringLiteral("messages_c1"))
        ->write(QStringLiteral("list"), QVariantList{QVariantMap{{"id", "m1"}, {"text", "only for Asha's friend"}}});
}

QStringList conversationIds()
{
    QStringList ids;
    for (const QVariant &c : LocalDb::getConversations())
        ids << c.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file named `name` under `root`.
QStringList filesNamed(const QString &root, const QString &name)
{
    QStringList found;
    QDirIterator it(root, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}
} // namespace

class TestEarlierVersion : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_documents;

    QString settingsPath() const { return storage::dataFilePath(storage::kSettingsFileName); }
    QJsonObject settings() const { return QJsonDocument::fromJson(bytesOf(settingsPath())).object(); }
    // The account members of `userId` in the settings file.
    QStringList accountKeys(const QString &userId) const
    {
        const QString own = QLatin1String(storage::kSettingsPrefix) + QStringLiteral("account:") + userId + u':';
        QStringList keys;
        for (const QString &name : settings().keys())
            if (name.startsWith(own) && !name.endsWith(QLatin1String("nolu_shared_values_copied")))
                keys << name.mid(own.size());
        keys.sort();
        return keys;
    }
    // The earlier version's shared values still in the file.
    QStringList sharedKeys() const
    {
        const QString prefix = QLatin1String(storage::kSettingsPrefix);
        QStringList keys;
        for (const QString &name : settings().keys())
            if (name.startsWith(prefix) && SettingsStore::isAccountKey(name.mid(prefix.size())))
                keys << name.mid(prefix.size());
        keys.sort();
        return keys;
    }
    // Files of the shared cache set aside in the Documents folder.
    QStringList asideBoxes() const
    {
        QStringList names = QDir(m_documents).entryList({QStringLiteral("*.box.earlier*")}, QDir::Files);
        names.sort();
        return names;
    }
    static inline const QStringList kAllShared{"nolu_chat_lock_passcode", "nolu_emoji_recents", "nolu_locked_conversations",
                                               "nolu_quick_reactions", "wallpaper_c1"};
    static inline const QStringList kLockShared{"nolu_chat_lock_passcode", "nolu_locked_conversations"};

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_documents = m_home->filePath(QStringLiteral("Documents"));
        AppConfig config;
        config.documentsDir = m_documents;
        config.appDataDir = m_home->filePath(QStringLiteral("data"));
        AppConfig::setCurrent(config);
        QDir().mkpath(config.appDataDir);
        SettingsStore::resetForTests();
        LocalDb::resetForTesting();
        TokenMemory::instance().clear();

        writeBytes(m_documents + QStringLiteral("/nolu_documents/edited.txt"), kEdited);
        writeBytes(m_documents + QStringLiteral("/nolu_media/audio_1.m4a"), QByteArray(600, 'a'));
        const QString prefix = QLatin1String(storage::kSettingsPrefix);
        writeBytes(settingsPath(), QJsonDocument(QJsonObject{
                                                     {prefix + QStringLiteral("nolu_locked_conversations"), QJsonArray{"c1"}},
                                                     {prefix + QStringLiteral("nolu_chat_lock_passcode"), "2580"},
                                                     {prefix + QStringLiteral("nolu_quick_reactions"), QJsonArray{"🔥"}},
                                                     {prefix + QStringLiteral("nolu_emoji_recents"), QJsonArray{"😀"}},
                                                     {prefix + QStringLiteral("wallpaper_c1"), "custom:beach"},
                                                     {prefix + QStringLiteral("theme_mode"), "dark"},
                                                 })
                                       .toJson());
    }
    void cleanup()
    {
        account::leave();
        TokenMemory::instance().clear();
        SettingsStore::resetForTests();
        LocalDb::resetForTesting();
        AppConfig::setCurrent({});
        m_home.reset();
    }

    // No session stored and no owner recorded, someone signs in: the folders
    // and the message cache are set aside whole, under Documents, and
    // nothing of them is the new account's. The shared values stay in the
    // file, served to nobody, the passcode as a record only.
    void newSignInWithNoStoredSessionKeepsTheFilesAside()
    {
        writeSharedCache(m_documents, QString());
        QVERIFY(!async::waitFor(account::enterStored()));
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-new"))));

        const QStringList copies = filesNamed(m_home->path(), QStringLiteral("edited.txt"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(bytesOf(copies.first()), kEdited);
        QVERIFY(copies.first().startsWith(m_documents + QStringLiteral("/nolu_documents.earlier/")));
        QCOMPARE(filesNamed(m_home->path(), QStringLiteral("audio_1.m4a")).size(), 1);
        QVERIFY(filesNamed(LocalDb::accountFolder(QStringLiteral("u-new")), QStringLiteral("*")).filter(QStringLiteral("edited")).isEmpty());
        QVERIFY(!QFileInfo::exists(MediaCacheService::instance().accountFolder(MediaCacheService::kDocumentsFolder)
                                   + QStringLiteral("/edited.txt")));

        // Another person's conversation is not in this account's cache; its
        // files are kept aside, where no account opens them.
        QCOMPARE(conversationIds(), QStringList{});
        QCOMPARE(async::waitFor(LocalDb::getMessages(QStringLiteral("c1"))), QVariantList{});
        QCOMPARE(asideBoxes(), (QStringList{"conversations.box.earlier", "messages_c1.box.earlier"}));
        QVERIFY(QDir(m_documents).entryList({QStringLiteral("*.box")}, QDir::Files).isEmpty());

        QCOMPARE(accountKeys(QStringLiteral("u-new")), QStringList{});
        QVERIFY(!ChatLockService::instance().hasPasscode());
        QCOMPARE(sharedKeys(), kAllShared);
        const QJsonObject stored = settings();
        const QString prefix = QLatin1String(storage::kSettingsPrefix);
        QVERIFY(ChatLockService::isPasscodeRecord(stored.value(prefix + QStringLiteral("nolu_chat_lock_passcode")).toString()));
        QVERIFY(!bytesOf(settingsPath()).contains("\"2580\""));
        QCOMPARE(stored.value(prefix + QStringLiteral("theme_mode")).toString(), QStringLiteral("dark"));

        // Another sign-in later finds it all aside as well: never deleted, never moved in.
        account::leave();
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-later"))));
        QCOMPARE(filesNamed(m_home->path(), QStringLiteral("edited.txt")), copies);
        QCOMPARE(conversationIds(), QStringList{});
        QCOMPARE(asideBoxes(), (QStringList{"conversations.box.earlier", "messages_c1.box.earlier"}));
        QCOMPARE(accountKeys(QStringLiteral("u-later")), QStringList{});
        QCOMPARE(sharedKeys(), kAllShared);
    }

    // The stored session's account owned them: its documents, its cache and
    // its values move to it, and the chat it locked stays locked; an account
    // that signs in after the upgrade gets none of them.
    void storedSessionsAccountTakesThemAndNoLaterAccountDoes()
    {
        writeSharedCache(m_documents, QString());
        TokenMemory::instance().setToken(QStringLiteral("tok"));
        TokenMemory::instance().setUserUuid(QStringLiteral("u-old"));
        // The account has a document of that name already: both are kept.
        const QString ownDocuments = QDir(LocalDb::accountFolder(QStringLiteral("u-old"))).filePath(MediaCacheService::kDocumentsFolder);
        writeBytes(ownDocuments + QStringLiteral("/edited.txt"), "downloaded again");
        writeBytes(m_documents + QStringLiteral("/nolu_documents/m-7/report.pdf"), "%PDF kept in a folder");
        // And a message box of its own for c1: the shared one goes aside.
        db::Box::openFile(LocalDb::accountFolder(QStringLiteral("u-old")), QStringLiteral("messages_c1"))
            ->write(QStringLiteral("list"), QVariantList{QVariantMap{{"id", "m-own"}}});
        QVERIFY(async::waitFor(account::enterStored()));
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/m-7/report.pdf")), QByteArray("%PDF kept in a folder"));

        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited.txt")), QByteArray("downloaded again"));
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited (2).txt")), kEdited);
        QVERIFY(!QFileInfo::exists(m_documents + QStringLiteral("/nolu_documents")));
        QCOMPARE(filesNamed(m_home->path(), QStringLiteral("edited*.txt")).size(), 2);
        QCOMPARE(conversationIds(), QStringList{"c1"});
        const QVariantList own = async::waitFor(LocalDb::getMessages(QStringLiteral("c1")));
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("m-own"));
        QCOMPARE(asideBoxes(), QStringList{"messages_c1.box.earlier"});
        QCOMPARE(accountKeys(QStringLiteral("u-old")), kAllShared);
        QVERIFY(ChatLockService::instance().isLocked(QStringLiteral("c1")));
        QVERIFY(ChatLockService::instance().verifyPasscode(QStringLiteral("2580")));
        // Taken: the rest leaves the shared keys, the lock list and the
        // passcode record stay.
        QCOMPARE(sharedKeys(), kLockShared);

        account::leave();
        TokenMemory::instance().clear();
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-new"))));
        QCOMPARE(accountKeys(QStringLiteral("u-new")), QStringList{});
        QVERIFY(!ChatLockService::instance().hasPasscode());
        QCOMPARE(conversationIds(), QStringList{});
        QCOMPARE(filesNamed(LocalDb::accountFolder(QStringLiteral("u-new")), QStringLiteral("edited*")), QStringList{});
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited (2).txt")), kEdited);
        QCOMPARE(accountKeys(QStringLiteral("u-old")), kAllShared);
    }

    // No session survived the upgrade, but the shared cache records its
    // owner: another account signing in first gets nothing of it, and the
    // values wait in the file; when the owner signs in (a later start, the
    // cache moved already) its chat is locked as it was.
    void cacheOwnerTakesThemWhenItSignsIn()
    {
        writeSharedCache(m_documents, QStringLiteral("u-old"));
        QVERIFY(!async::waitFor(account::enterStored()));
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-new"))));
        QCOMPARE(conversationIds(), QStringList{});
        QCOMPARE(accountKeys(QStringLiteral("u-new")), QStringList{});
        QCOMPARE(sharedKeys(), kAllShared);
        QVERIFY(!QFileInfo::exists(m_documents + QStringLiteral("/conversations.box")));

        account::leave();
        SettingsStore::resetForTests();
        LocalDb::resetForTesting();
        QVERIFY(!async::waitFor(account::enterStored()));
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-old"))));
        QCOMPARE(conversationIds(), QStringList{"c1"});
        QCOMPARE(async::waitFor(LocalDb::getMessages(QStringLiteral("c1"))).size(), 1);
        QVERIFY(ChatLockService::instance().isLocked(QStringLiteral("c1")));
        QVERIFY(ChatLockService::instance().verifyPasscode(QStringLiteral("2580")));
        QCOMPARE(accountKeys(QStringLiteral("u-old")), kAllShared);
        QCOMPARE(sharedKeys(), kLockShared);
        QCOMPARE(asideBoxes(), QStringList{});
    }
};

QTEST_MAIN(TestEarlierVersion)
#include "tst_earlier_version.moc"
