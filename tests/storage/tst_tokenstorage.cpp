/*
 * Checks how sign-in values move between the process-wide memory copy, the settings file and the
 * protected secret file, and what is left after a restart, a corrupt file or a failing disk. Tests
 * save through TokenStorage, call restart() to drop memory, then read back, so that later answers
 * can come only from files. Disk failures are staged by handing TokenStorage a SecretStore whose
 * reader, writer or path is replaced, while the plain TokenStorage() beside it works on the real
 * file. init() and cleanup() give each test its own ApiTestEnv, which must exist before a store is
 * touched.
 */
#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/storage/SecretStore.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/TokenStorage.h"
#include "core/services/ChatLockService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using nolu::async::spawn;

namespace {
// Blocks until the task is done and hands back its result. An exception thrown in the task has to
// come out here too: settingsFileShapes() expects one from lock.init().
template <typename T> T run(QCoro::Task<T> task)
{
    return nolu::async::waitFor(std::move(task));
}

QString path(const char *name)
{
    return storage::dataFilePath(name);
}

// Parses the file itself instead of asking SettingsStore, so full member names with their prefix
// are visible. A missing or unparsable file gives an empty object, which means that a check for an
// absent member also passes when there is no file.
QJsonObject settingsOnDisk()
{
    QFile f(path(storage::kSettingsFileName));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeFile(const QString &p, const QByteArray &bytes)
{
    // The folder may not exist yet when a test writes a file before any store has saved something.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // QVERIFY returns from this helper only: a failed open is recorded as a failure, but the
    // calling test runs on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A new process: memory forgotten, files kept.
void restart()
{
    // Loads nothing by itself. A test then calls TokenStorage::init() or a getter, depending on
    // which way of filling memory it checks.
    TokenStorage::resetForTests();
}
} // namespace

class TestTokenStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this before each test function and also before each data row, so the rows of
    // corruptSecretFileIsDeleted() do not share an environment.
    void init() { m_env = std::make_unique<nolu::test::ApiTestEnv>(); }
    // Destroys the environment before the next one is built. Left to the assignment in init(), the
    // new one would be constructed while the old one was still alive.
    void cleanup() { m_env.reset(); }

    void savedValuesAnswerFromMemoryAndSurviveRestart()
    {
        TokenStorage storage;
        run(storage.saveToken(QStringLiteral("T1")));
        run(storage.saveMasterKey(QStringLiteral("K1")));
        run(storage.saveUserUuid(QStringLiteral("u1")));
        run(storage.saveUserJson(QStringLiteral(R"({"id":"u1"})")));

        // Counted after the saves, so that only the getters below are measured, whatever
        // unprotecting the saves did.
        const int reads = m_env->protector->unprotectCalls;
        QCOMPARE(run(storage.getToken()), QStringLiteral("T1"));
        QVERIFY(run(storage.hasToken()));
        // A second TokenStorage object answers from the same memory: the copy belongs to the
        // process, not to the instance.
        QCOMPARE(run(TokenStorage().getUserUuid()), QStringLiteral("u1"));
        QCOMPARE(m_env->protector->unprotectCalls, reads); // no file touched

        // The token and key live only in the secret store; id and profile in settings too.
        const QJsonObject settings = settingsOnDisk();
        QCOMPARE(settings.value(QStringLiteral("noluapp.nolu_user_uuid")).toString(), QStringLiteral("u1"));
        QCOMPARE(settings.value(QStringLiteral("noluapp.nolu_user_profile_json")).toString(), QStringLiteral(R"({"id":"u1"})"));
        QVERIFY(!settings.contains(QStringLiteral("noluapp.nolu_auth_token")));
        QVERIFY(!settings.contains(QStringLiteral("noluapp.nolu_user_master_key")));

        // From here the values must come from disk. init() fills the memory that the static
        // accessors read without a task to wait for.
        restart();
        run(TokenStorage::init());
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("T1"));
        QCOMPARE(TokenStorage::memoryUserUuid(), QStringLiteral("u1"));
        QCOMPARE(TokenStorage::memoryUserJson(), QStringLiteral(R"({"id":"u1"})"));
        QCOMPARE(run(storage.getMasterKey()), QStringLiteral("K1"));
    }

    void emptyValuesCountAsAbsent()
    {
        TokenStorage storage;
        run(storage.saveToken(QString()));
        QCOMPARE(run(storage.getToken()), QString());
        QVERIFY(!run(storage.hasToken()));

        // An empty memory token goes to the store, which fills memory.
        run(storage.saveToken(QStringLiteral("T2")));
        // Empties memory only. saveToken(QString()) would go through the store as well, and T2
        // would not be there to find.
        TokenMemory::instance().setToken(QString());
        QCOMPARE(run(storage.getToken()), QStringLiteral("T2"));
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("T2"));
    }

    void userValuesFallBackToSecretStoreAndWriteBack()
    {
        TokenStorage storage;
        run(storage.saveUserUuid(QStringLiteral("u7")));
        run(storage.saveUserJson(QStringLiteral("{}")));
        // Leaves the secret store's copy as the only one, and the restart below keeps memory from
        // answering in its place.
        QVERIFY(QFile::remove(path(storage::kSettingsFileName)));
        restart();

        QCOMPARE(run(storage.getUserUuid()), QStringLiteral("u7"));
        // The fallback read also repaired the settings: the file removed above exists again and
        // holds u7.
        QCOMPARE(settingsOnDisk().value(QStringLiteral("noluapp.nolu_user_uuid")).toString(), QStringLiteral("u7"));

        // Settings win over the secret copy.
        SettingsStore::obtain()->setString(storage_keys::kUserUuid, QStringLiteral("from-settings"));
        // setString() changed the settings alone, so the two copies now differ: from-settings
        // there, u7 in the secret store. The answer shows which one is asked first, and u7 further
        // down shows that the broken settings were passed over.
        restart();
        QCOMPARE(run(storage.getUserUuid()), QStringLiteral("from-settings"));

        // Settings that are not JSON: the store reads nothing from them and
        // writes nothing over them; the secret copy answers.
        writeFile(path(storage::kSettingsFileName), "{broken");
        restart();
        QVERIFY(SettingsStore::obtain()->unreadable());
        QCOMPARE(run(storage.getUserUuid()), QStringLiteral("u7"));
        QFile broken(path(storage::kSettingsFileName));
        QVERIFY(broken.open(QIODevice::ReadOnly));
        // The write-back seen earlier must not happen here, or the fallback read would replace the
        // user's damaged file.
        QCOMPARE(broken.readAll(), QByteArray("{broken"));
    }

    void clearAllKeepsOnlyTheMasterKey()
    {
        TokenStorage storage;
        run(storage.saveToken(QStringLiteral("T")));
        run(storage.saveUserUuid(QStringLiteral("u")));
        run(storage.saveUserJson(QStringLiteral("{}")));
        // The second argument is the key's owner, which has to outlive clearAll() together with
        // the key.
        run(storage.saveMasterKey(QStringLiteral("K"), QStringLiteral("u")));
        run(storage.clearAll());

        // Pass 0 sees the memory that clearAll() left; the restart at the end of it makes pass 1
        // read the files. A value cleared in only one of the two places would show up in one of
        // the passes.
        for (int pass = 0; pass < 2; ++pass) { // in memory, then after a restart
            QCOMPARE(run(storage.getToken()), QString());
            QCOMPARE(run(storage.getUserUuid()), QString());
            QCOMPARE(run(storage.getCachedUserJson()), QString());
            QCOMPARE(run(storage.getMasterKey()), QStringLiteral("K"));
            QCOMPARE(run(storage.getMasterKeyOwner()), QStringLiteral("u"));
            restart();
        }
        QVERIFY(!settingsOnDisk().contains(QStringLiteral("noluapp.nolu_user_uuid")));
    }

    // A sign-out on a full disk: the secret store cannot be rewritten, so its
    // file goes whole, and the next start is signed out.
    void signOutThatCannotRewriteTheSecretStore()
    {
        run(TokenStorage().saveToken(QStringLiteral("T1")));
        run(TokenStorage().saveUserUuid(QStringLiteral("u1")));
        run(TokenStorage().saveUserJson(QStringLiteral(R"({"id":"u1"})")));
        // The values above were saved through the ordinary store, so a real secret file exists.
        // Only the sign-out meets the writer that fails.
        SecretStore full;
        full.setFileWriter([](const QString &, const QByteArray &, QString &error) {
            error = QStringLiteral("No space left on device");
            return false;
        });
        QSignalSpy notRemoved(&TokenMemory::instance(), &TokenMemory::signInNotRemoved);
        // Still true although the rewrite failed, because removing the file also ends the sign-in
        // on disk. The price is that everything in the file goes, even a master key that
        // clearAll() otherwise keeps.
        QVERIFY(run(TokenStorage(full).clearAll()));
        QCOMPARE(notRemoved.count(), 0);
        QVERIFY(!QFile::exists(path(storage::kSecretFileName)));
        restart();
        run(TokenStorage::init());
        QCOMPARE(TokenStorage::memoryToken(), QString());
        QCOMPARE(TokenStorage::memoryUserJson(), QString());
        QCOMPARE(TokenStorage::memoryUserUuid(), QString());

        // Settings that kept the profile of a session the secret store no
        // longer has sign nobody in, and are cleaned.
        writeFile(path(storage::kSettingsFileName),
                  QJsonDocument(QJsonObject{{"noluapp.nolu_user_uuid", "u1"},
                                            {"noluapp.nolu_user_profile_json", R"({"id":"u1"})"}})
                      .toJson());
        // The settings now name u1 but no token exists. init() must take the missing token as
        // signed out and not load the profile into memory.
        restart();
        run(TokenStorage::init());
        QCOMPARE(TokenStorage::memoryUserJson(), QString());
        QCOMPARE(TokenStorage::memoryUserUuid(), QString());
        QVERIFY(!settingsOnDisk().contains(QStringLiteral("noluapp.nolu_user_uuid")));

        // Neither rewritten nor removed (here: a folder in the file's place):
        // memory is signed out all the same, and the failure is told.
        const QString folder = QDir(storage::appDataFolder()).filePath(QStringLiteral("not-a-file"));
        // The inner folder keeps the outer one from being empty, so it can neither be replaced by
        // a file nor removed as one.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
        SecretStore stuck([folder] { return folder; });
        // Saved through the ordinary store to put a token in memory; otherwise the empty memory
        // token below would prove nothing.
        run(TokenStorage().saveToken(QStringLiteral("T2")));
        QVERIFY(!run(TokenStorage(stuck).clearAll()));
        // The same spy has watched since the first sign-out, which added nothing, so this one
        // signal comes from the stuck store.
        QCOMPARE(notRemoved.count(), 1);
        QCOMPARE(TokenStorage::memoryToken(), QString());
    }

    // Settings that are not JSON hide no sign-in: the secret store still answers at start.
    void unreadableSettingsStillReadTheSecretStore()
    {
        run(TokenStorage().saveToken(QStringLiteral("T3")));
        // Unlike the leftover profile in the test above, the token is still in the secret store
        // here, so the start must end signed in.
        writeFile(path(storage::kSettingsFileName), "not json");
        restart();
        run(TokenStorage::init());
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("T3"));
    }

    void corruptSecretFileIsDeleted_data()
    {
        QTest::addColumn<QByteArray>("plain"); // what unprotects; empty: cannot unprotect
        QTest::newRow("cannot unprotect") << QByteArray();
        // The bytes FF and FE never occur in UTF-8, so this row fails before the JSON is looked
        // at.
        QTest::newRow("not UTF-8") << QByteArray("{\"nolu_auth_token\":\"\xff\xfe\"}");
        QTest::newRow("not JSON") << QByteArray("{nolu");
        // Valid JSON, so parsing succeeds and only the check for a top-level object can turn it
        // down.
        QTest::newRow("not an object") << QByteArray(R"(["nolu_auth_token"])");
    }
    void corruptSecretFileIsDeleted()
    {
        QFETCH(QByteArray, plain);
        const QString file = path(storage::kSecretFileName);
        // Protected rows unprotect without error and fail at a later step. The empty row writes
        // raw bytes that were never protected, so it fails at the first one.
        writeFile(file, plain.isEmpty() ? QByteArray("copied from another account") : FakeDataProtector().protect(plain));
        // Has to be set before the read that logs. QTest also fails the test if the message never
        // comes, so this checks the log line as well.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Failed to (decrypt data|parse JSON): .*Delete corrupt file: "));
        TokenStorage storage;
        QCOMPARE(run(storage.getToken()), QString());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(run(storage.getMasterKey()), QString());
    }

    void readErrorInsideAWriteLeavesTheFileAlone()
    {
        run(TokenStorage().saveToken(QStringLiteral("T-old")));
        run(TokenStorage().saveMasterKey(QStringLiteral("K-old"), QStringLiteral("u")));
        const QString file = path(storage::kSecretFileName);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        // Saving one value means reading the file, changing the value and writing everything back.
        // If the failed read passed for an empty store, saving T-new would wipe out K-old.
        SecretStore failing;
        failing.setFileReader([](const QString &, QByteArray &, QString &error) {
            error = QStringLiteral("Input/output error");
            return false;
        });
        TokenStorage storage(failing);
        run(storage.saveToken(QStringLiteral("T-new")));
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("T-new")); // memory keeps it
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        // A plain read treats the error as an empty store.
        restart();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Reading file has been deleted by another process. Input/output error"));
        QCOMPARE(run(storage.getMasterKey()), QString());
        // An ordinary store still finds the key: the empty answer was not remembered, and a read
        // error, unlike corrupt contents, does not delete the file.
        QCOMPARE(run(TokenStorage().getMasterKey()), QStringLiteral("K-old"));
    }

    void writesInFlightNeverUndoEachOther()
    {
        TokenStorage storage;
        // All three saves are started before any is waited for. Each puts one value into the same
        // file, so a save working from contents read too early would drop what another had just
        // written.
        spawn(storage.saveToken(QStringLiteral("T")), "test");
        spawn(storage.saveMasterKey(QStringLiteral("K")), "test");
        spawn(storage.saveUserUuid(QStringLiteral("u")), "test");
        // Runs the event loop so that the spawned tasks can finish.
        QTest::qWait(20);
        restart();
        // Read with a new SecretStore after the restart, so the values come from the file and not
        // from memory.
        const auto all = SecretStore().readAll();
        QCOMPARE(all.value(storage_keys::kAuthToken), QStringLiteral("T"));
        QCOMPARE(all.value(storage_keys::kMasterKey), QStringLiteral("K"));
        QCOMPARE(all.value(storage_keys::kUserUuid), QStringLiteral("u"));
    }

    // Other windows of the profile use the same file: the key and its owner
    // go in one rewrite, and nothing is read or written while another holds
    // the file.
    void secretStoreWritesWholeUnderItsLock()
    {
        SecretStore counting;
        int rewrites = 0;
        // Counts, but also writes for real, since the owner is read back from the file below.
        // QSaveFile puts the new contents in place only on commit(), so a failed write leaves the
        // old file whole.
        counting.setFileWriter([&rewrites](const QString &file, const QByteArray &bytes, QString &error) {
            ++rewrites;
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
                return true;
            error = out.errorString();
            return false;
        });
        run(TokenStorage(counting).saveMasterKey(QStringLiteral("K"), QStringLiteral("u")));
        // Two rewrites would leave a moment in which the file holds a key without its owner.
        QCOMPARE(rewrites, 1);
        QCOMPARE(SecretStore().readAll().value(storage_keys::kMasterKeyOwner), QStringLiteral("u"));

        // Stands in for another window. The name must be the one the store locks, the secret
        // file's path plus .lock, or the calls below would not be held up.
        QLockFile other(path(storage::kSecretFileName) + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, SecretStore().write(storage_keys::kAuthToken, QStringLiteral("T")));
        // A held lock throws rather than giving an empty map, so a caller can tell a busy store
        // from an empty one.
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, SecretStore().readAll());
        other.unlock();
        SecretStore().write(storage_keys::kAuthToken, QStringLiteral("T"));
        const auto all = SecretStore().readAll();
        QCOMPARE(all.value(storage_keys::kAuthToken), QStringLiteral("T"));
        // K is still there beside T: the refused write changed nothing, and the later one kept the
        // other values.
        QCOMPARE(all.value(storage_keys::kMasterKey), QStringLiteral("K"));
    }

    void settingsFileShapes()
    {
        // A top-level list opens empty but unreadable: the chat lock trusts
        // none of it, and nothing is written over it until the user starts fresh.
        const QByteArray list = R"(["noluapp.nolu_user_uuid"])";
        writeFile(path(storage::kSettingsFileName), list);
        SettingsStore *s = SettingsStore::obtain();
        QVERIFY(s);
        QVERIFY(s->keys().isEmpty());
        QVERIFY(s->unreadable());
        // The account is static state, so it is set back to empty once the chat lock part is done.
        SettingsStore::setAccount(QStringLiteral("u1"));
        ChatLockService lock(chatLockSettingsFile(), std::make_shared<UnavailableLocalAuthenticator>(), 1000);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run(lock.init()));
        QVERIFY(!lock.listsKnown());
        QVERIFY(!s->setString(QStringLiteral("nolu_theme_mode"), QStringLiteral("dark")));
        QVERIFY(s->startFresh());
        QFile copy(s->unreadableCopyPath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), list);
        // The same service object can be initialised again after its failed try, now that the
        // settings are readable.
        run(lock.init());
        QVERIFY(lock.listsKnown());
        QVERIFY(s->setString(QStringLiteral("nolu_theme_mode"), QStringLiteral("dark")));
        QCOMPARE(settingsOnDisk().value(QStringLiteral("noluapp.nolu_theme_mode")).toString(), QStringLiteral("dark"));
        SettingsStore::setAccount(QString());

        // Members without the prefix are invisible and survive rewrites.
        SettingsStore::resetForTests();
        writeFile(path(storage::kSettingsFileName), R"({"other.key":5,"noluapp.nolu_theme_mode":"dark"})");
        // Fetched again because the reset above ends the use of the earlier pointer.
        s = SettingsStore::obtain();
        // Keys are given without the prefix: noluapp.nolu_theme_mode is listed as nolu_theme_mode,
        // while other.key has no prefix and is left out.
        QCOMPARE(s->keys(), QStringList{QStringLiteral("nolu_theme_mode")});
        QCOMPARE(s->getString(QStringLiteral("nolu_theme_mode")), std::optional<QString>(QStringLiteral("dark")));
        QVERIFY(!s->contains(QStringLiteral("other.key")));
        // One addition and one removal, after which other.key must still be 5 on disk although the
        // store never shows it.
        QVERIFY(s->setStringList(QStringLiteral("nolu_locked"), {QStringLiteral("c1")}));
        QVERIFY(s->remove(QStringLiteral("nolu_theme_mode")));
        const QJsonObject disk = settingsOnDisk();
        QCOMPARE(disk.value(QStringLiteral("other.key")).toInt(), 5);
        QVERIFY(!disk.contains(QStringLiteral("noluapp.nolu_theme_mode")));
        SettingsStore::resetForTests();
        // Typed as an optional because QCOMPARE needs the same type on both sides.
        const std::optional<QStringList> locked = QStringList{QStringLiteral("c1")};
        QCOMPARE(SettingsStore::obtain()->getStringList(QStringLiteral("nolu_locked")), locked);
    }

    void authTokenFollowsSignInAndSignOut()
    {
        run(TokenStorage().saveToken(QStringLiteral("T-start")));
        restart();
        AuthTokenProvider &provider = authTokenProvider();
        QCOMPARE(run(provider.value()), QStringLiteral("T-start"));
        // Attached after the first value() call, so loading T-start is not counted.
        QSignalSpy changed(&provider, &AuthTokenProvider::tokenChanged);
        run(tokenStorageProvider().clearAll());
        QCOMPARE(provider.token(), QString());
        run(TokenStorage().saveToken(QStringLiteral("T-next")));
        QCOMPARE(provider.token(), QStringLiteral("T-next"));
        // One change for the sign-out, to an empty token, and one for T-next. The provider hears
        // of both although they went through different TokenStorage objects.
        QCOMPARE(changed.count(), 2);
    }

private:
    // Null between tests; a test may use it only between init() and cleanup().
    std::unique_ptr<nolu::test::ApiTestEnv> m_env;
};

// Gives the tests a QCoreApplication, whose event loop the waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestTokenStorage)
#include "tst_tokenstorage.moc"
