// A computer an earlier version used: one Documents folder of documents and
// voice notes, and one set of account values in the settings file, shared by
// every account. The person's files are never deleted, and what the earlier
// version kept goes only to the accounts it knew.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "core/services/AccountSession.h"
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
        return keys;
    }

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

    // No session stored, someone signs in: the folders are set aside whole,
    // under Documents, and nothing of them is the new account's.
    void newSignInWithNoStoredSessionKeepsTheFilesAside()
    {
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

        // Nobody known used the earlier version: its values go to no one,
        // and leave the file in the same rewrite. Device settings stay.
        QCOMPARE(accountKeys(QStringLiteral("u-new")), QStringList{});
        const QJsonObject stored = settings();
        for (const char *key : {"nolu_locked_conversations", "nolu_quick_reactions", "wallpaper_c1"})
            QVERIFY2(!stored.contains(QLatin1String(storage::kSettingsPrefix) + QLatin1String(key)), key);
        QCOMPARE(stored.value(QLatin1String(storage::kSettingsPrefix) + QStringLiteral("theme_mode")).toString(),
                 QStringLiteral("dark"));

        // Another sign-in later finds it aside as well: never deleted, never moved in.
        account::leave();
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-later"))));
        QCOMPARE(filesNamed(m_home->path(), QStringLiteral("edited.txt")), copies);
    }

    // The stored session's account owned them: its documents and values move
    // to it; an account that signs in after the upgrade gets none of them.
    void storedSessionsAccountTakesThemAndNoLaterAccountDoes()
    {
        TokenMemory::instance().setToken(QStringLiteral("tok"));
        TokenMemory::instance().setUserUuid(QStringLiteral("u-old"));
        // The account has a document of that name already: both are kept.
        const QString ownDocuments = QDir(LocalDb::accountFolder(QStringLiteral("u-old"))).filePath(MediaCacheService::kDocumentsFolder);
        writeBytes(ownDocuments + QStringLiteral("/edited.txt"), "downloaded again");
        writeBytes(m_documents + QStringLiteral("/nolu_documents/m-7/report.pdf"), "%PDF kept in a folder");
        QVERIFY(async::waitFor(account::enterStored()));
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/m-7/report.pdf")), QByteArray("%PDF kept in a folder"));

        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited.txt")), QByteArray("downloaded again"));
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited (2).txt")), kEdited);
        QVERIFY(!QFileInfo::exists(m_documents + QStringLiteral("/nolu_documents")));
        QCOMPARE(filesNamed(m_home->path(), QStringLiteral("edited*.txt")).size(), 2);
        QStringList taken = accountKeys(QStringLiteral("u-old"));
        taken.sort();
        QCOMPARE(taken, (QStringList{"nolu_emoji_recents", "nolu_locked_conversations", "nolu_quick_reactions", "wallpaper_c1"}));

        account::leave();
        TokenMemory::instance().clear();
        QVERIFY(async::waitFor(account::enter(QStringLiteral("u-new"))));
        QCOMPARE(accountKeys(QStringLiteral("u-new")), QStringList{});
        QCOMPARE(filesNamed(LocalDb::accountFolder(QStringLiteral("u-new")), QStringLiteral("edited*")), QStringList{});
        QCOMPARE(bytesOf(ownDocuments + QStringLiteral("/edited (2).txt")), kEdited);
        QStringList stillTheirs = accountKeys(QStringLiteral("u-old"));
        stillTheirs.sort();
        QCOMPARE(stillTheirs, taken);
    }
};

QTEST_MAIN(TestEarlierVersion)
#include "tst_earlier_version.moc"
