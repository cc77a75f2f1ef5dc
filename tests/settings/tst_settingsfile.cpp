// One settings file shared by several windows of one account: no window
// undoes another's keys, each follows the file; a file that cannot be read
// is kept until the user starts fresh.

#include "api/ApiTestEnv.h"

#include "core/storage/SettingsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

namespace {
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QString kLocked = QStringLiteral("nolu_locked_conversations");
const QString kPasscode = QStringLiteral("nolu_chat_lock_passcode");
const QString kFailedPins = QStringLiteral("nolu_chat_lock_failed_pins");
const QString kTheme = QStringLiteral("nolu_theme_mode");
} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The process-wide store lives in a folder of the test's own.
    void init()
    {
        m_env = std::make_unique<nolu::test::ApiTestEnv>();
        SettingsStore::resetForTests();
        SettingsStore::setAccount(QStringLiteral("u1"));
    }
    void cleanup()
    {
        SettingsStore::setAccount(QString());
        SettingsStore::resetForTests();
        m_env.reset();
    }

    void windowsKeepEachOthersKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        writeBytes(path, R"({"noluapp.nolu_theme_mode":"light"})");
        auto first = SettingsStore::openFile(path);
        auto second = SettingsStore::openFile(path);
        QSignalSpy followed(&second->watcher(), &SettingsWatcher::changedOnDisk);

        QVERIFY(first->setStringList(kLocked, {QStringLiteral("c1")}));
        QVERIFY(first->setString(kPasscode, QStringLiteral("record")));
        QVERIFY(first->setNumber(kFailedPins, 3));
        // The second window still holds the file as it opened it, then writes a theme.
        QVERIFY(second->setString(kTheme, QStringLiteral("dark")));
        QVERIFY(second->remove(QStringLiteral("nolu_emoji_recents")));

        const auto third = SettingsStore::openFile(path);
        QCOMPARE(third->getStringList(kLocked), std::optional<QStringList>(QStringList{QStringLiteral("c1")}));
        QCOMPARE(third->getString(kPasscode), std::optional<QString>(QStringLiteral("record")));
        QCOMPARE(third->getNumber(kFailedPins), std::optional<double>(3));
        QCOMPARE(third->getString(kTheme), std::optional<QString>(QStringLiteral("dark")));
        // The writer's own memory is the file after its write.
        QCOMPARE(second->getStringList(kLocked), third->getStringList(kLocked));

        // A change made by another window reaches the others.
        QVERIFY(third->setStringList(kLocked, {QStringLiteral("c1"), QStringLiteral("c2")}));
        QTRY_COMPARE(first->getStringList(kLocked),
                     std::optional<QStringList>(QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
        QTRY_VERIFY(followed.count() >= 1);

        // Removing several keys at once keeps the rest.
        QVERIFY(first->removeAll({kPasscode, kFailedPins}));
        const auto fourth = SettingsStore::openFile(path);
        QVERIFY(!fourth->contains(kPasscode));
        QCOMPARE(fourth->getString(kTheme), std::optional<QString>(QStringLiteral("dark")));
    }

    void unreadableFileIsKeptUntilStartFresh_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("not json");
        QTest::newRow("json list") << QByteArray(R"(["noluapp.nolu_locked_conversations"])");
    }
    void unreadableFileIsKeptUntilStartFresh()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        writeBytes(path, content);
        auto store = SettingsStore::openFile(path);
        QVERIFY(store->unreadable());
        QVERIFY(store->keys().isEmpty());
        // Nothing is written over it: it may still hold the lock lists.
        QVERIFY(!store->setString(kTheme, QStringLiteral("dark")));
        QCOMPARE(bytesOf(path), content);

        QVERIFY(store->startFresh());
        QVERIFY(!store->unreadable());
        QCOMPARE(bytesOf(store->unreadableCopyPath()), content);
        QVERIFY(store->setString(kTheme, QStringLiteral("dark")));
        QCOMPARE(QJsonDocument::fromJson(bytesOf(path)).object().value(QStringLiteral("noluapp.nolu_theme_mode")),
                 QJsonValue(QStringLiteral("dark")));
    }

private:
    std::unique_ptr<nolu::test::ApiTestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
