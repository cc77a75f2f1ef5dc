#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/platform/KeyFileDataProtector.h"
#include "core/storage/StorageFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace nolu;

class TestDataProtector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripUnderAPrivateKey()
    {
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("sub/key"));
        KeyFileDataProtector protector([&] { return keyPath; });
        const QByteArray plain = R"({"nolu_auth_token":"tok-SECRET-123"})";
        const QByteArray sealed = protector.protect(plain);
        QVERIFY(!sealed.contains("tok-SECRET-123"));
        QVERIFY(protector.protect(plain) != sealed); // a fresh nonce each time
        QCOMPARE(protector.unprotect(sealed), plain);
        QCOMPARE(protector.unprotect(protector.protect(QByteArray())), QByteArray());

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        QByteArray tampered = sealed;
        tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, protector.unprotect(tampered));
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, protector.unprotect(QByteArray("short")));

        // Another user's key (another key file) opens nothing.
        QTemporaryDir other;
        KeyFileDataProtector stranger([&] { return other.filePath(QStringLiteral("key")); });
        QVERIFY_THROWS_EXCEPTION(DataProtectionError, stranger.unprotect(sealed));
        QVERIFY(!QFile::exists(other.filePath(QStringLiteral("key")))); // reading never makes a key
    }

    void secretFileNeverHoldsTheToken()
    {
        nolu::test::ApiTestEnv env;
        Container::instance().override<DataProtector>(std::make_unique<KeyFileDataProtector>(
            [] { return storage::dataFilePath(storage::kKeyFileName); }));
        const QString token = QStringLiteral("bearer-token-4f9c2e");
        nolu::async::waitFor(TokenStorage().saveToken(token));
        nolu::async::waitFor(TokenStorage().saveMasterKey(QStringLiteral("master-key-77aa")));
        QFile f(storage::dataFilePath(storage::kSecretFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(token.toUtf8()));
        QVERIFY(!bytes.contains(token.toUtf8().toBase64()));
        QVERIFY(!bytes.contains("master-key-77aa"));

        TokenStorage::resetForTests();
        QCOMPARE(nolu::async::waitFor(TokenStorage().getToken()), token);
    }
};

QTEST_GUILESS_MAIN(TestDataProtector)
#include "tst_dataprotector.moc"
