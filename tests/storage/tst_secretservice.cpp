// The secret store's key in a real gnome-keyring. CTest runs this inside a
// private session bus (dbus-run-session); the test starts and stops the
// keyring daemon itself, unlocked with a test password.

// libsecret first: its GLib headers use names that Qt's keywords replace.
#include <libsecret/secret.h>

#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/platform/SecretServiceKeyring.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/TokenStorage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using Status = KeyVaultAnswer::Status;

namespace {
template <typename T> T run(QCoro::Task<T> task)
{
    return nolu::async::waitFor(std::move(task));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One gnome-keyring-daemon on the test's bus, with its keyrings in a private home.
class KeyringDaemon {
public:
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_process.waitForStarted(5000))
            return false;
        m_process.write("test");
        m_process.closeWriteChannel();
        return QTest::qWaitFor([] { return SecretServiceKeyring().lookup().status != Status::Unavailable; }, 15000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // Best effort: a test that needs the keyring gone checks it itself.
        (void)QTest::qWaitFor([] { return SecretServiceKeyring().lookup().status == Status::Unavailable; }, 5000);
    }

    ~KeyringDaemon() { stop(); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QProcess m_process;
};

// Locks the default collection over the service's own Lock call (no prompt).
bool lockDefaultCollection()
{
    GError *error = nullptr;
    SecretService *service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      nullptr, &error);
    if (!service)
        return false;
    SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    bool ok = false;
    if (collection) {
        GList objects{collection, nullptr, nullptr};
        GList *locked = nullptr;
        ok = secret_service_lock_sync(service, &objects, nullptr, &locked, &error) > 0;
        g_list_free_full(locked, g_object_unref);
        g_object_unref(collection);
    }
    if (error)
        g_error_free(error);
    g_object_unref(service);
    return ok;
}

const QString kToken = QStringLiteral("bearer-7c1d");
const QString kMasterKey = QStringLiteral("bWFzdGVyLWtleS1ieXRlcw==");
const QString kUser = QStringLiteral("user-42");

// A new start of the program: the platform's own protector, an empty memory copy.
void newStart()
{
    Container::instance().reset<DataProtector>();
    TokenStorage::resetForTests();
    run(TokenStorage::init());
}

void saveAll()
{
    run(TokenStorage().saveToken(kToken));
    run(TokenStorage().saveMasterKey(kMasterKey));
    run(TokenStorage().saveUserUuid(kUser));
}

QString keyFile()
{
    return storage::dataFilePath(storage::kKeyFileName);
}

QString secretFile()
{
    return storage::dataFilePath(storage::kSecretFileName);
}
} // namespace

class TestSecretService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run inside dbus-run-session (ctest -R tst_secretservice does)");
        QCOMPARE(SecretServiceKeyring().lookup().status, Status::Unavailable); // no keyring yet
    }

    void firstStartWithKeyringMakesNoKeyFile()
    {
        nolu::test::ApiTestEnv env;
        KeyringDaemon keyring;
        QVERIFY(keyring.start());
        QVERIFY(SecretServiceKeyring().clear());

        newStart();
        saveAll();
        QVERIFY(QFile::exists(secretFile()));
        QVERIFY(!QFile::exists(keyFile()));
        const KeyVaultAnswer stored = SecretServiceKeyring().lookup();
        QCOMPARE(stored.status, Status::Found);
        QCOMPARE(stored.key.size(), 32);

        newStart();
        QCOMPARE(TokenMemory::instance().token(), kToken);
        QCOMPARE(run(TokenStorage().getMasterKey()), kMasterKey);
    }

    void keyFileMovesIntoTheKeyring()
    {
        nolu::test::ApiTestEnv env;
        KeyringDaemon keyring;
        // A start where no Secret Service answers keeps the key in the file.
        newStart();
        saveAll();
        const QByteArray fileKey = fileBytes(keyFile());
        QCOMPARE(fileKey.size(), 32);

        QVERIFY(keyring.start());
        QVERIFY(SecretServiceKeyring().clear());
        newStart(); // the key is fetched on a worker during init
        QCOMPARE(TokenMemory::instance().token(), kToken);
        QVERIFY(!QFile::exists(keyFile()));
        const KeyVaultAnswer moved = SecretServiceKeyring().lookup();
        QCOMPARE(moved.status, Status::Found);
        QCOMPARE(moved.key, fileKey);

        // Every secret reads back on the next start, with no file left.
        newStart();
        QCOMPARE(run(TokenStorage().getToken()), kToken);
        QCOMPARE(run(TokenStorage().getMasterKey()), kMasterKey);
        QVERIFY(QFile::remove(storage::dataFilePath(storage::kSettingsFileName)));
        QCOMPARE(run(TokenStorage().getUserUuid()), kUser); // from the secret store's copy
        QVERIFY(!QFile::exists(keyFile()));
    }

    void lockedOrGoneKeyringKeepsTheStore()
    {
        nolu::test::ApiTestEnv env;
        KeyringDaemon keyring;
        QVERIFY(keyring.start());
        QVERIFY(SecretServiceKeyring().clear());
        newStart();
        saveAll();
        const QByteArray sealed = fileBytes(secretFile());
        QVERIFY(!sealed.isEmpty());

        // The running program keeps the key it fetched: locking mid-run does
        // not stop it saving.
        QVERIFY(lockDefaultCollection());
        QCOMPARE(SecretServiceKeyring().lookup().status, Status::Locked);
        run(TokenStorage().saveToken(kToken + QStringLiteral("-2")));
        const QByteArray resealed = fileBytes(secretFile());
        QVERIFY(resealed != sealed);

        struct Case {
            const char *what;
            std::function<void()> breakIt;
        };
        for (const Case &c : {Case{"locked", [] {}}, Case{"gone", [&] { keyring.stop(); }}}) {
            c.breakIt();
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not answer .*cannot be read")));
            newStart();
            QVERIFY2(TokenMemory::instance().token().isEmpty(), c.what);
            run(TokenStorage().saveToken(QStringLiteral("while-%1").arg(QLatin1String(c.what))));
            QVERIFY2(fileBytes(secretFile()) == resealed, c.what); // the old copy is kept
            QVERIFY2(!QFile::exists(keyFile()), c.what);

            // Unlocked (the keyring starts again with its password): all is there.
            keyring.stop();
            QVERIFY(keyring.start());
            QCOMPARE(SecretServiceKeyring().lookup().status, Status::Found);
            newStart();
            QCOMPARE(TokenMemory::instance().token(), kToken + QStringLiteral("-2"));
            QCOMPARE(run(TokenStorage().getMasterKey()), kMasterKey);
            QVERIFY(lockDefaultCollection());
        }
    }
};

QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secretservice.moc"
