/*
 * Checks that sealed secrets stay readable wherever their 32-byte key lives, and that nothing is
 * sealed under a new key while the old one is merely out of reach. Each new KeyFileDataProtector
 * stands for another start of the application, and what passes between starts is the key file, the
 * sealed file and a shared FakeVault whose answers the test changes in between. SecretStore and
 * TokenStorage are then run on top of it, the latter through the container. The real keyring class
 * is used only with its session bus taken away.
 */
#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/platform/KeyFileDataProtector.h"
#include "core/platform/SecretServiceKeyring.h"
#include "core/storage/SecretStore.h"
#include "core/storage/StorageFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <openssl/rand.h>
#include <sys/stat.h>

#include <atomic>

using namespace nolu;
using Status = KeyVaultAnswer::Status;

namespace {
// A vault that can refuse, go away after a store, or hand back other bytes.
class FakeVault : public KeyVault {
public:
    // Reachability is judged before the key, so a locked vault does not reveal whether it holds
    // one. Missing is the answer of a vault that was reached and is empty, and only that means the
    // key is lost.
    KeyVaultAnswer lookup() override
    {
        ++lookups;
        noteThread();
        // Blocks the calling thread until the test clears the flag. The test clears it from the
        // main thread, so a lookup made there would wait for ever.
        while (hangs)
            QThread::msleep(2);
        if (reach != Status::Found)
            return {reach, {}, QStringLiteral("fake vault: no answer")};
        if (key.isEmpty())
            return {Status::Missing, {}, {}};
        return {Status::Found, key, {}};
    }
    // `reach` takes precedence over `storeAnswer`; the second lets a vault answer lookups and
    // still refuse to store.
    KeyVaultAnswer store(const QByteArray &k) override
    {
        noteThread();
        if (reach != Status::Found || storeAnswer != Status::Found)
            return {reach != Status::Found ? reach : storeAnswer, {}, QStringLiteral("fake vault: refused")};
        // The answer below names the key that was asked for even when other bytes were kept, so
        // only a new lookup can discover the difference.
        key = corruptOnStore.isEmpty() ? k : corruptOnStore;
        // Takes effect after the key is stored, so the next lookup can fail although the store
        // succeeded.
        reach = reachAfterStore;
        return {Status::Found, k, {}};
    }
    QString describe() const override { return QStringLiteral("the fake vault"); }

    QByteArray key;
    // Plain fields, unlike the atomics below: they have to be set while no lookup is running on
    // another thread.
    Status reach = Status::Found;
    Status storeAnswer = Status::Found;
    Status reachAfterStore = Status::Found;
    QByteArray corruptOnStore;
    // Atomic, as are the two below, because a lookup may run on a worker while the test reads the
    // counters or releases the hang.
    std::atomic<int> lookups = 0;
    std::atomic<int> uiThreadCalls = 0;
    std::atomic<bool> hangs = false; // a keyring that does not answer until told

private:
    // Needs a running application object, since the UI thread is taken to be the one that object
    // lives in.
    void noteThread()
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++uiThreadCalls;
    }
};

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n);
    return b;
}

// A file that is missing or cannot be opened gives the same empty result as an empty one, so the
// tests check for size or content before they compare.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects log lines of the store-key category.
struct LogCapture {
    // Static because a Qt message handler is a plain function pointer and cannot capture an
    // instance. Two captures at once would therefore share the list.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        lines.clear();
        // While this handler is installed, messages of other categories are dropped, not passed on
        // to the previous handler.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &ctx, const QString &msg) {
            if (QByteArray(ctx.category ? ctx.category : "") == "nolu.platform.storekey")
                lines << msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};
} // namespace

class TestDataProtector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripUnderAPrivateKey()
    {
        QTemporaryDir dir;
        // The directory `sub` does not exist yet, so the protector has to create it along with the
        // key.
        const QString keyPath = dir.filePath(QStringLiteral("sub/key"));
        KeyFileDataProtector protector([&] { return keyPath; });
        const QByteArray plain = R"({"nolu_auth_token":"tok-SECRET-123"})";
        const QByteArray sealed = protector.protect(plain);
        QVERIFY(!sealed.contains("tok-SECRET-123"));
        QVERIFY(protector.protect(plain) != sealed); // a fresh nonce each time
        QCOMPARE(protector.unprotect(sealed), plain);
        // An empty payload is valid: it must come back empty and not be mistaken for damaged data.
        QCOMPARE(protector.unprotect(protector.protect(QByteArray())), QByteArray());

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        // The mask keeps only the permission bits; st_mode also holds the file type. Read and
        // write for the owner, nothing for others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        QByteArray tampered = sealed;
        // A single flipped bit in the middle must make opening fail, not return altered text.
        tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, protector.unprotect(tampered));
        // Too short to be a sealed message, so it must be refused with the same error.
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, protector.unprotect(QByteArray("short")));

        // Another user's key (another key file) opens nothing.
        QTemporaryDir other;
        KeyFileDataProtector stranger([&] { return other.filePath(QStringLiteral("key")); });
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, stranger.unprotect(sealed));
        QVERIFY(!QFile::exists(other.filePath(QStringLiteral("key")))); // reading never makes a key
    }

    // A key in the file moves into the vault only when it reads back from
    // there; whatever happens on the way, the sealed data stays readable.
    void keyFileMovesIntoTheVault_data()
    {
        QTest::addColumn<QString>("vaultHolds"); // "", "same", "other"
        // The status values travel as int, which QTest can store without registering the enum as a
        // metatype.
        QTest::addColumn<int>("reach");
        QTest::addColumn<int>("storeAnswer");
        QTest::addColumn<int>("reachAfterStore");
        QTest::addColumn<bool>("readsBackOtherwise");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<bool>("vaultHoldsFileKey");
        const int found = int(Status::Found), locked = int(Status::Locked), gone = int(Status::Unavailable);
        QTest::newRow("moved") << "" << found << found << found << false << false << true;
        QTest::newRow("vault locked") << "" << found << locked << found << false << true << false;
        QTest::newRow("vault not answering") << "" << gone << found << found << false << true << false;
        // The store puts the file's key into the vault, then the lookup finds it unavailable. The
        // move is unconfirmed, so the file stays and the key is in both places.
        QTest::newRow("gone before read-back") << "" << found << found << gone << false << true << true;
        // The vault keeps 32 other bytes but reports success. The read-back differs from the file,
        // so the file stays as the only copy of the right key.
        QTest::newRow("reads back otherwise") << "" << found << found << found << true << true << false;
        QTest::newRow("left over after a move") << "same" << found << found << found << false << false << true;
        // The vault's key is not overwritten and the file is not deleted: either one may be the
        // only way to open some data.
        QTest::newRow("vault holds another key") << "other" << found << found << found << false << true << false;
    }

    void keyFileMovesIntoTheVault()
    {
        QFETCH(QString, vaultHolds);
        QFETCH(int, reach);
        QFETCH(int, storeAnswer);
        QFETCH(int, reachAfterStore);
        QFETCH(bool, readsBackOtherwise);
        QFETCH(bool, fileKept);
        QFETCH(bool, vaultHoldsFileKey);

        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("store.key"));
        const QByteArray plain = R"({"nolu_auth_token":"tok-1","nolu_user_master_key":"mk-1"})";
        // A protector without a vault creates the key file and seals the data, which sets up the
        // state before any move.
        const QByteArray sealed = KeyFileDataProtector([&] { return keyPath; }).protect(plain);
        const QByteArray fileKey = fileBytes(keyPath);
        // Also guards the comparisons below: an unreadable file would give an empty key, equal to
        // that of an empty vault.
        QCOMPARE(fileKey.size(), 32);

        auto vault = std::make_shared<FakeVault>();
        vault->key = vaultHolds == "same" ? fileKey : vaultHolds == "other" ? randomBytes(32)
                                                                            : QByteArray();
        vault->reach = Status(reach);
        vault->storeAnswer = Status(storeAnswer);
        vault->reachAfterStore = Status(reachAfterStore);
        if (readsBackOtherwise)
            vault->corruptOnStore = randomBytes(32);

        KeyFileDataProtector started([&] { return keyPath; }, vault);
        // Opening the data matters more than where the key ends up, so it must succeed in each
        // row; the two checks after it look at the outcome of the move.
        QCOMPARE(started.unprotect(sealed), plain);
        QCOMPARE(QFile::exists(keyPath), fileKept);
        QCOMPARE(vault->key == fileKey, vaultHoldsFileKey);

        // The next start reads the same data from wherever the key now is.
        KeyFileDataProtector next([&] { return keyPath; }, vault);
        QCOMPARE(next.unprotect(sealed), plain);
        QCOMPARE(next.unprotect(next.protect(plain)), plain);
    }

    void keyNotReachableKeepsTheStore()
    {
        nolu::test::ApiTestEnv env;
        auto vault = std::make_shared<FakeVault>();
        const QString keyPath = storage::dataFilePath(storage::kKeyFileName);
        // The store gets only a pointer to the protector, which is therefore declared first and
        // outlives it.
        KeyFileDataProtector first([&] { return keyPath; }, vault);
        SecretStore store({}, &first);
        store.write(QStringLiteral("nolu_auth_token"), QStringLiteral("tok-keep"));
        QVERIFY(!QFile::exists(keyPath)); // the key went into the vault
        const QByteArray before = fileBytes(store.filePath());
        QVERIFY(!before.isEmpty());

        // A later start while the vault is locked: a clear error, nothing deleted,
        // no key file made that would seal new data under another key.
        vault->reach = Status::Locked;
        KeyFileDataProtector locked([&] { return keyPath; }, vault);
        SecretStore lockedStore({}, &locked);
        // True while the vault has not been asked yet. prepare() asks it, and must not throw on a
        // refusal; the error comes with the first read.
        QVERIFY(locked.needsPreparation());
        locked.prepare();
        // Written out by hand because the message is checked too, not only the type of the
        // exception.
        try {
            lockedStore.read(QStringLiteral("nolu_auth_token"));
            QFAIL("read succeeded without the key");
        } catch (const SecretStoreError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("does not answer")), e.what());
        }
        // Writing has to fail as well: sealing under a fresh key would replace a file that the
        // locked key can still open.
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, lockedStore.write(QStringLiteral("nolu_auth_token"), QStringLiteral("x")));
        QCOMPARE(fileBytes(store.filePath()), before);
        QVERIFY(!QFile::exists(keyPath));

        // Unlocked again: everything is there.
        vault->reach = Status::Found;
        // A new protector is needed, since one that was refused goes on from that answer and does
        // not ask again.
        KeyFileDataProtector again([&] { return keyPath; }, vault);
        QCOMPARE(SecretStore({}, &again).read(QStringLiteral("nolu_auth_token")), QStringLiteral("tok-keep"));

        // The vault answering that it holds no key means the data is lost:
        // the file is corrupt and goes, so sign-in can start afresh.
        vault->key.clear();
        // With `reach` at Found and an empty key, the lookup now answers Missing instead of
        // Locked.
        KeyFileDataProtector lost([&] { return keyPath; }, vault);
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, SecretStore({}, &lost).read(QStringLiteral("nolu_auth_token")));
        QVERIFY(!QFile::exists(store.filePath()));
    }

    // Start-up asks the vault on a worker while the event loop runs on; once
    // it gave no key, later reads and writes go on from that answer and never
    // wait on the bus from the UI thread.
    void startUpAsksTheVaultOffTheUiThreadOnce()
    {
        nolu::test::ApiTestEnv env;
        auto vault = std::make_shared<FakeVault>();
        const QString keyPath = storage::dataFilePath(storage::kKeyFileName);
        const QString secretPath = storage::dataFilePath(storage::kSecretFileName);
        {
            // Leaves a token sealed under a key that only the vault holds, as an earlier run
            // would. The scope ends the protector, so nothing of it carries over.
            KeyFileDataProtector earlier([&] { return keyPath; }, vault);
            SecretStore({}, &earlier).write(storage_keys::kAuthToken, QStringLiteral("tok-earlier"));
        }
        const QByteArray sealed = fileBytes(secretPath);
        QVERIFY(!sealed.isEmpty());
        QVERIFY(!QFile::exists(keyPath));

        // The setup above used the vault from the main thread, so both counters start again for
        // the part being measured.
        vault->lookups = 0;
        vault->uiThreadCalls = 0;
        vault->reach = Status::Unavailable;
        vault->hangs = true;
        Container::instance().override<DataProtector>(
            std::make_unique<KeyFileDataProtector>([&] { return keyPath; }, vault));
        bool started = false;
        // The flag is passed as a parameter, not captured: the lambda object is gone after this
        // statement while the coroutine is still suspended, and captures would go with it. A
        // reference parameter stays valid as long as `started` does.
        QCoro::Task<> init = [](bool &done) -> QCoro::Task<> {
            co_await TokenStorage::init();
            done = true;
        }(started);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(5);
        // Five timer ticks while the lookup hangs show that the event loop keeps running; the next
        // check shows that init is still waiting at that moment.
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
        QVERIFY(!started);
        vault->hangs = false;
        QVERIFY(QTest::qWaitFor([&] { return started; }, 5000));
        // An unreachable key does not make start-up fail; it ends as if nobody were signed in.
        QVERIFY(TokenMemory::instance().token().isEmpty());

        QVERIFY(nolu::async::waitFor(TokenStorage().getToken()).isEmpty());
        // Returns without an exception although nothing can be stored, as the unchanged file below
        // shows.
        nolu::async::waitFor(TokenStorage().saveToken(QStringLiteral("tok-new")));
        QCOMPARE(fileBytes(secretPath), sealed); // sealed under the unreachable key: kept
        QVERIFY(!QFile::exists(keyPath));
        // With nothing sealed yet, a write falls back to the key file.
        QVERIFY(QFile::remove(secretPath));
        nolu::async::waitFor(TokenStorage().saveToken(QStringLiteral("tok-new")));
        QCOMPARE(fileBytes(keyPath).size(), 32);
        // Without the reset, the read could be answered from memory and would not prove what is in
        // the file.
        TokenStorage::resetForTests();
        QCOMPARE(nolu::async::waitFor(TokenStorage().getToken()), QStringLiteral("tok-new"));

        // One lookup covers the start, the reads and both saves; the refusal is remembered, and no
        // call came from the UI thread.
        QCOMPARE(vault->lookups.load(), 1);
        QCOMPARE(vault->uiThreadCalls.load(), 0);
    }

    // Without any session bus the key stays in the 0600 file, said once.
    void noSecretServiceFallsBackToTheFile()
    {
        QTemporaryDir dir;
        QTemporaryDir runtime;
        const QByteArray oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Unsetting the address alone is not enough, because D-Bus clients may then look for a
        // socket named `bus` in the runtime directory. An empty directory closes that way too.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // A guard, because a failed check returns from the test early and the changed environment
        // would leak into the next ones. qgetenv() gives an empty value for an unset variable,
        // hence the unset after an empty address.
        auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
            if (oldBus.isEmpty())
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        });
        QCOMPARE(SecretServiceKeyring().lookup().status, Status::Unavailable);

        const QString keyPath = dir.filePath(QStringLiteral("store.key"));
        LogCapture log;
        KeyFileDataProtector protector([&] { return keyPath; }, std::make_shared<SecretServiceKeyring>());
        const QByteArray sealed = protector.protect("first");
        QCOMPARE(protector.unprotect(protector.protect("second")), QByteArray("second"));
        // Two seals and one opening have happened by now, yet the fallback is logged a single
        // time.
        QCOMPARE(LogCapture::lines.size(), 1);
        QVERIFY2(LogCapture::lines[0].contains(keyPath), qPrintable(LogCapture::lines[0]));
        const QByteArray key = fileBytes(keyPath);
        QCOMPARE(key.size(), 32);
        // The line may name the path but not the key, whether in base64, in hex or as its first
        // eight raw bytes.
        for (const QByteArray &form : {key.toBase64(), key.toHex(), key.left(8)})
            QVERIFY(!LogCapture::lines[0].toUtf8().contains(form));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        KeyFileDataProtector nextStart([&] { return keyPath; }, std::make_shared<SecretServiceKeyring>());
        QCOMPARE(nextStart.unprotect(sealed), QByteArray("first"));
    }

    void secretFileNeverHoldsTheToken()
    {
        nolu::test::ApiTestEnv env;
        // No vault is passed, so the key stays in a file and the test does not touch the keyring
        // of the machine.
        Container::instance().override<DataProtector>(std::make_unique<KeyFileDataProtector>(
            [] { return storage::dataFilePath(storage::kKeyFileName); }));
        const QString token = QStringLiteral("bearer-token-4f9c2e");
        nolu::async::waitFor(TokenStorage().saveToken(token));
        nolu::async::waitFor(TokenStorage().saveMasterKey(QStringLiteral("master-key-77aa")));
        QFile f(storage::dataFilePath(storage::kSecretFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // An empty file would pass the checks below without proving anything.
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(token.toUtf8()));
        // Catches a file that merely encodes the token instead of encrypting it.
        QVERIFY(!bytes.contains(token.toUtf8().toBase64()));
        QVERIFY(!bytes.contains("master-key-77aa"));

        // Makes the last read go through the sealed file, so the token is shown to be recoverable
        // and not just absent from the bytes.
        TokenStorage::resetForTests();
        QCOMPARE(nolu::async::waitFor(TokenStorage().getToken()), token);
    }
};

// A core application is enough: the tests need an event loop and a main thread but no display.
QTEST_GUILESS_MAIN(TestDataProtector)
#include "tst_dataprotector.moc"
