#include "core/async/Async.h"
#include "core/services/ContactNameService.h"

#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"

#include <QTemporaryDir>
#include <QTest>

using nolu::ContactNameService;

namespace {
struct FakeStore : nolu::ContactNameStore {
    QHash<QString, QString> names;
    QStringList writes; // "key=name" in order
    bool failing = false;

    std::optional<QString> getContactName(const QString &key) override
    {
        if (failing)
            throw std::runtime_error("closed");
        const auto it = names.constFind(key);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> saveContactName(QString key, QString name) override
    {
        co_await nolu::async::delay(std::chrono::milliseconds(1));
        if (failing)
            throw std::runtime_error("closed");
        names.insert(key, name);
        writes << key + QLatin1Char('=') + name;
    }
};

struct Fixture {
    FakeStore *store = new FakeStore;
    ContactNameService service{std::unique_ptr<nolu::ContactNameStore>(store)};
    std::optional<QString> check(std::optional<QString> phone, QString userId)
    {
        return nolu::async::waitFor(service.checkAndSavePhoneContact(std::move(phone), std::move(userId)));
    }
};
} // namespace

class TestContactNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("expected");
        // clang-format off: one case a line
        QTest::newRow("country code, space, hyphen") << "+91 98765-43210"
                                                     << "9876543210";
        QTest::newRow("ten digits") << "9876543210"
                                    << "9876543210";
        QTest::newRow("short kept whole") << "12-345"
                                          << "12345";
        QTest::newRow("long keeps last ten") << "0044 20 7946 0958 12"
                                             << "7946095812";
        QTest::newRow("non-ASCII digits dropped") << "٩٨٧ 1234567"
                                                  << "1234567";
        QTest::newRow("empty") << ""
                               << "";
        // clang-format on
    }
    void normalize()
    {
        QFETCH(QString, phone);
        QFETCH(QString, expected);
        QCOMPARE(ContactNameService::normalize10Digit(phone), expected);
    }

    void getNameWithoutKnowledgeGivesCallersName()
    {
        Fixture f;
        QCOMPARE(f.service.getName(QStringLiteral("Ann"), QString()), QStringLiteral("Ann"));
        QCOMPARE(f.service.getName(QStringLiteral("Ann"), QStringLiteral("u1"), QStringLiteral("9876543210")),
                 QStringLiteral("Ann"));
    }

    void checkFindsStoredNumberAndTeachesTheUserId()
    {
        Fixture f;
        f.store->names.insert(QStringLiteral("9876543210"), QStringLiteral("Mum"));
        QCOMPARE(f.check(QStringLiteral("+91 98765-43210"), QStringLiteral("u1")),
                 std::optional<QString>(QStringLiteral("Mum")));
        // Stored under the id first, then under the number (both awaited).
        QCOMPARE(f.store->writes, QStringList({"u1=Mum", "9876543210=Mum"}));
        // Answers at once now, by number and by id alone.
        QCOMPARE(f.service.getName(QStringLiteral("Unknown"), QString(), QStringLiteral("09876543210")),
                 QStringLiteral("Mum"));
        QCOMPARE(f.service.getName(QStringLiteral("Unknown"), QStringLiteral("u1")), QStringLiteral("Mum"));
    }

    void userIdLearnedThroughThePhoneMapAnswersWithoutPhone()
    {
        Fixture f;
        f.store->names.insert(QStringLiteral("9876543210"), QStringLiteral("Mum"));
        QVERIFY(f.check(QStringLiteral("9876543210"), QString()));
        QCOMPARE(f.service.getName(QStringLiteral("x"), QStringLiteral("u7")), QStringLiteral("x"));
        QCOMPARE(f.service.getName(QStringLiteral("x"), QStringLiteral("u7"), QStringLiteral("9876543210")),
                 QStringLiteral("Mum"));
        QCOMPARE(f.service.getName(QStringLiteral("x"), QStringLiteral("u7")), QStringLiteral("Mum"));
    }

    void checkFallsBackToTheStoredUserId()
    {
        Fixture f;
        f.store->names.insert(QStringLiteral("u2"), QStringLiteral("Dad"));
        QCOMPARE(f.check(QStringLiteral("5550001234"), QStringLiteral("u2")),
                 std::optional<QString>(QStringLiteral("Dad")));
        QCOMPARE(f.service.getName(QStringLiteral("?"), QString(), QStringLiteral("5550001234")), QStringLiteral("Dad"));
        // Without an id the id is not consulted.
        Fixture g;
        g.store->names.insert(QStringLiteral("u2"), QStringLiteral("Dad"));
        QCOMPARE(g.check(QStringLiteral("5550001234"), QString()), std::nullopt);
    }

    void nothingKnownStoresNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::newRow("unknown number") << std::optional<QString>(QStringLiteral("5550001234"));
        QTest::newRow("too short") << std::optional<QString>(QStringLiteral("12345"));
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("none") << std::optional<QString>();
    }
    void nothingKnownStoresNothing()
    {
        QFETCH(std::optional<QString>, phone);
        Fixture f;
        // A short number is never looked up even when the store has it.
        f.store->names.insert(QStringLiteral("12345"), QStringLiteral("Short"));
        QCOMPARE(f.check(phone, QStringLiteral("u1")), std::nullopt);
        QVERIFY(f.store->writes.isEmpty());
        QCOMPARE(f.service.getName(QStringLiteral("n"), QStringLiteral("u1"), phone), QStringLiteral("n"));
    }

    void failingStoreYieldsNoNameAndNeverThrows()
    {
        Fixture f;
        f.store->names.insert(QStringLiteral("9876543210"), QStringLiteral("Mum"));
        f.store->failing = true;
        QCOMPARE(f.check(QStringLiteral("9876543210"), QStringLiteral("u1")), std::nullopt);
        // A name known in memory is still answered when the write fails.
        f.store->failing = false;
        QVERIFY(f.check(QStringLiteral("9876543210"), QString()));
        f.store->failing = true;
        QCOMPARE(f.check(QStringLiteral("9876543210"), QStringLiteral("u1")),
                 std::optional<QString>(QStringLiteral("Mum")));
        QCOMPARE(f.service.getName(QStringLiteral("x"), QStringLiteral("u1")), QStringLiteral("Mum"));
    }

    void processInstanceKeepsNamesInTheLocalCache()
    {
        QTemporaryDir dir;
        nolu::AppConfig config;
        config.documentsDir = dir.path();
        nolu::AppConfig::setCurrent(config);
        nolu::LocalDb::resetForTesting();
        nolu::async::waitFor(nolu::LocalDb::useAccount(QStringLiteral("u-me")));
        nolu::async::waitFor(nolu::LocalDb::saveContactName(QStringLiteral("9876543210"), QStringLiteral("Mum")));

        auto &service = ContactNameService::instance();
        QCOMPARE(nolu::async::waitFor(service.checkAndSavePhoneContact(QStringLiteral("+91 98765 43210"),
                                                                       QStringLiteral("u-cache"))),
                 std::optional<QString>(QStringLiteral("Mum")));
        // The id's name survives a restart of the cache.
        nolu::LocalDb::resetForTesting();
        nolu::async::waitFor(nolu::LocalDb::useAccount(QStringLiteral("u-me")));
        QCOMPARE(nolu::LocalDb::getContactName(QStringLiteral("u-cache")), std::optional<QString>(QStringLiteral("Mum")));
        nolu::LocalDb::resetForTesting();
    }

    void initOnlyMarksReady()
    {
        Fixture f;
        QVERIFY(!f.service.isReady());
        nolu::async::waitFor(f.service.init());
        QVERIFY(f.service.isReady());
        nolu::async::waitFor(f.service.init());
        QVERIFY(f.service.isReady());
        QVERIFY(f.store->writes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestContactNames)
#include "tst_contactnames.moc"
