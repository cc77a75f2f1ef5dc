/*
 * Tests the service that locks and archives chats behind a passcode, and the gate that rations PIN
 * attempts. Most cases run the service over a JSON file in a temporary folder with a scripted
 * authenticator, then compare three views: the service's memory, the file, and what a newly built
 * service reads back. The later cases use the application's own settings store, to show account
 * separation, values left from before accounts, and several windows sharing one profile. Writes
 * finish after a short delay, so a started task can be observed or overlapped before it is
 * awaited. The settings store, configuration and plugin registry are process-wide, so the cases
 * that touch them put them back.
 */
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageFiles.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/LocalAuthPlugin.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

using nolu::ChatLockService;

namespace {

// Passed to the services built here so that deriving a passcode stays quick; one case asks for the
// real default instead.
constexpr int kFastIterations = 1000;

// A settings file in a temporary folder: every write rewrites the JSON file,
// and writes can be made to fail.
class FileSettings : public nolu::ChatLockSettings {
public:
    // Takes the path by value and moves it; the file need not exist, since load() treats a missing
    // one as empty.
    explicit FileSettings(QString path) : m_path(std::move(path)) {}

    // The co_return statements make this a coroutine, so the exception is held in the task and
    // reaches whoever awaits it, not the line that calls it.
    QCoro::Task<std::optional<QJsonValue>> value(QString key) override
    {
        // Checked before the file is touched, so a failing read says nothing about what is stored.
        if (failReads)
            throw std::runtime_error("read failed");
        const QJsonObject all = load();
        // An absent key gives nullopt, which differs from a key stored with a null or empty value.
        if (!all.contains(key))
            co_return std::nullopt;
        co_return all.value(key);
    }
    QCoro::Task<> setValue(QString key, QJsonValue value) override
    {
        // The task runs at once up to this suspension and returns unfinished. That leaves a window
        // in which a test can see memory and file before the write, or start a second operation
        // that overlaps it.
        co_await nolu::async::delay(std::chrono::milliseconds(1));
        // The flags are read after the delay, so they must stay set until the task has been
        // awaited. failWrites blocks every key, while failKey blocks one and lets the others
        // through, which is how a half-finished change of two lists is produced.
        if (failWrites || key == failKey)
            throw std::runtime_error("write failed");
        // The file is read again after the delay and changed without another suspension, so
        // overlapping writes of different keys do not lose each other's values.
        QJsonObject all = load();
        all.insert(key, value);
        save(all);
        // Recorded once the save has returned; a write refused above leaves no entry, so the list
        // gives the order of completed writes.
        writes.append(key);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await nolu::async::delay(std::chrono::milliseconds(1));
        // Only failWrites applies to a removal; failKey is not consulted.
        if (failWrites)
            throw std::runtime_error("write failed");
        QJsonObject all = load();
        all.remove(key);
        save(all);
        writes.append(key);
    }

    // A missing file, or content that is not a JSON object, comes back as an empty object, so a
    // first start needs no special preparation.
    QJsonObject load() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Called directly it skips the delay, the failure flags and the write log. It returns void
    // because QVERIFY leaves the function with a plain return when its check fails.
    void save(const QJsonObject &all) const
    {
        // QSaveFile writes to a temporary file and replaces the target on commit, so the settings
        // file is never seen half written.
        QSaveFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(all).toJson());
        QVERIFY(f.commit());
    }
    // Gives the bytes as they lie on disk, so a test can search the whole file for a passcode,
    // under whatever key it might appear.
    QByteArray rawFile() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool failReads = false;
    bool failWrites = false;
    QString failKey; // writes of this key fail
    // Keys of the completed writes and removals, in order. Tests clear it before the step they
    // want to observe.
    QStringList writes;

private:
    QString m_path;
};

// Scripted replacement for the platform's authenticator. As built it offers nothing, so a test has
// to switch on the abilities it needs; the prompts it receives are kept for inspection.
class FakeAuthenticator : public nolu::LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override
    {
        // Stands for a platform call that fails before any prompt is shown.
        if (throwOnCheck)
            throw std::runtime_error("platform error");
        co_return canCheck;
    }
    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    // GCC 12 moves from a member named in co_return: return a copy.
    QCoro::Task<QStringList> availableBiometrics() override { co_return QStringList(enrolled); }
    QCoro::Task<bool> authenticate(nolu::LocalAuthPrompt prompt) override
    {
        // Recorded before the possible throw, so an attempt that ends in an error still counts as
        // a prompt that was shown.
        prompts.append(prompt);
        if (throwOnPrompt)
            throw std::runtime_error("LockedOut");
        co_return answer;
    }

    bool canCheck = false;
    bool supported = false;
    QStringList enrolled;
    bool throwOnCheck = false;
    bool throwOnPrompt = false;
    bool answer = true;
    QList<nolu::LocalAuthPrompt> prompts;
};

// Replacement for the host's plugin, one level below the authenticator: it shows what the host
// authenticator passes on when the service asks for a prompt.
class FakeLocalAuthPlugin : public nolu::engine::LocalAuthPlugin {
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return canCheck; }
    QCoro::Task<bool> authenticate(QString reason, bool biometricOnly) override
    {
        reasons.append(reason);
        biometricOnlyAsked = biometricOnly;
        co_return true;
    }
    bool supported = false;
    bool canCheck = false;
    // Starts as true so that finding false afterwards proves authenticate() was called and was
    // given false.
    bool biometricOnlyAsked = true;
    QStringList reasons;
};

// Turns a stored JSON value into a list for comparison. A missing key or a value that is not an
// array gives an empty list, so where that difference matters a test has to check for the key
// itself.
QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const auto &item : v.toArray())
        out.append(item.toString());
    return out;
}

// The account's profile in a folder of its own, as the app keeps it; put
// back when the test ends.
struct ProfileOnDisk {
    QTemporaryDir data;
    // Result of entering the account. A check inside the constructor could not stop the test, so
    // each test that builds a profile verifies this first.
    bool ready = false;
    ProfileOnDisk()
    {
        // The order matters: the data folder must be current before the store is reset and the
        // account entered, or the account would be opened against the previous folder.
        nolu::AppConfig config;
        config.appDataDir = data.path();
        nolu::AppConfig::setCurrent(config);
        nolu::SettingsStore::resetForTests();
        ready = nolu::SettingsStore::setAccount("u1");
    }
    ~ProfileOnDisk()
    {
        // The body of the destructor runs before the member data is destroyed, so the account is
        // left and the store dropped while the folder still exists.
        nolu::SettingsStore::setAccount(QString());
        nolu::SettingsStore::resetForTests();
        nolu::AppConfig::setCurrent(nolu::AppConfig());
    }
    QString settingsPath() const { return nolu::storage::dataFilePath(nolu::storage::kSettingsFileName); }
};

// Two windows of that profile: each its own view of the settings file and its own lock.
struct TwoWindows : ProfileOnDisk {
    // The base class is constructed first, so the account has been entered and the data folder set
    // by the time this path is worked out. The members below are built in the order they are
    // declared: path, stores, then services. On destruction the services go before the stores they
    // were given.
    const QString path = settingsPath();
    std::unique_ptr<nolu::SettingsStore> storeA = nolu::SettingsStore::openFile(path);
    std::unique_ptr<nolu::SettingsStore> storeB = nolu::SettingsStore::openFile(path);
    ChatLockService a;
    ChatLockService b;
    // Both services share one authenticator but get separate stores, so a change made through one
    // is not in the other's memory until that one reloads or touches the file.
    explicit TwoWindows(const std::shared_ptr<FakeAuthenticator> &auth)
        : a(nolu::chatLockSettingsFile(*storeA), auth, kFastIterations),
          b(nolu::chatLockSettingsFile(*storeB), auth, kFastIterations)
    {
    }
};

} // namespace

// Qt Test calls init() before each test function and each data row, so the cases do not depend on
// one another. Slots ending in _data fill the table for the slot of the same name. Q_OBJECT in a
// .cpp file needs the .moc include at the end.
class TestChatLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared with the services a test builds, so a second service over the same object behaves
    // like the next start of the application.
    std::shared_ptr<FileSettings> m_settings;
    std::shared_ptr<FakeAuthenticator> m_auth;

    std::unique_ptr<ChatLockService> makeService(int iterations = kFastIterations)
    {
        return std::make_unique<ChatLockService>(m_settings, m_auth, iterations);
    }
    // Puts values in place as if they had been stored earlier. It replaces the whole file, so keys
    // not listed are gone, and nothing is added to the write log.
    void seed(const QJsonObject &values) { m_settings->save(values); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The folder is shared by all cases, so the file of the previous one must go; new fakes
        // also reset flags, prompts and the write log.
        QFile::remove(m_dir.filePath("settings.json"));
        m_settings = std::make_shared<FileSettings>(m_dir.filePath("settings.json"));
        m_auth = std::make_shared<FakeAuthenticator>();
    }

    void emptyStoreMeansNothingLockedAndNoPasscode()
    {
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        QVERIFY(lock->lockedConversationIds().isEmpty());
        QVERIFY(lock->archivedConversationIds().isEmpty());
        QVERIFY(!lock->isLocked("c1"));
        QVERIFY(!lock->hasPasscode());
        QVERIFY(!lock->biometricEnabled());
        // Without a passcode nothing verifies, and nothing can be locked.
        QVERIFY(!lock->verifyPasscode(""));
        QVERIFY(!lock->verifyPasscode("anything"));
        // The exception comes out of waitFor, which runs the task to its end. The two checks after
        // it show that the refusal left neither a locked id in memory nor a list in the file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->lockChat("c1")));
        QVERIFY(!lock->isLocked("c1"));
        QVERIFY(!m_settings->load().contains(ChatLockService::kLockedKey));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->setBiometricEnabled(true)));
        QVERIFY(!lock->biometricEnabled());
        // An empty passcode is refused as a bad argument, unlike the refusals above, which are
        // runtime errors about the state of the lock.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, nolu::async::waitFor(lock->setPasscode("")));
    }

    void lockAndArchiveMoveAnIdBetweenTheLists()
    {
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        nolu::async::waitFor(lock->setPasscode("1234"));
        nolu::async::waitFor(lock->archiveChat("c1"));

        // The memory follows the file: nothing changes before the write is done.
        auto pending = lock->lockChat("c1");
        QVERIFY(!lock->isLocked("c1"));
        QVERIFY(lock->isArchived("c1"));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kArchivedKey)), QStringList{"c1"});
        nolu::async::waitFor(std::move(pending));
        QVERIFY(lock->isLocked("c1"));
        QVERIFY(!lock->isArchived("c1"));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kLockedKey)), QStringList{"c1"});
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kArchivedKey)), QStringList{});

        // The way back: archiving takes the lock off the chat, and until the write is done the
        // chat must still count as locked.
        pending = lock->archiveChat("c1");
        QVERIFY(lock->isLocked("c1"));
        nolu::async::waitFor(std::move(pending));
        QVERIFY(lock->isArchived("c1"));
        QVERIFY(!lock->isLocked("c1"));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kLockedKey)), QStringList{});
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kArchivedKey)), QStringList{"c1"});
    }

    void orderIsKeptAndRemovingAnAbsentIdRewritesBothLists()
    {
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        nolu::async::waitFor(lock->setPasscode("1234"));
        nolu::async::waitFor(lock->lockChat("b"));
        nolu::async::waitFor(lock->lockChat("a"));
        // Locking b again changes nothing: it keeps its first place, so b, a, b gives b, a and not
        // a, b.
        nolu::async::waitFor(lock->lockChat("b"));
        QCOMPARE(lock->lockedConversationIds(), (QStringList{"b", "a"}));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kLockedKey)), (QStringList{"b", "a"}));

        m_settings->writes.clear();
        nolu::async::waitFor(lock->unarchiveChat("never-archived"));
        // Locked list first, archived list second. The failure case further down depends on this
        // order, because it lets the first write pass and stops the second.
        QCOMPARE(m_settings->writes,
                 (QStringList{ChatLockService::kLockedKey, ChatLockService::kArchivedKey}));
    }

    void initLoadsStoredListsAsTheyAre()
    {
        // The number 7 is dropped because it is not a string, and the second x because it is
        // already there, so five entries become x, y, both.
        seed({{ChatLockService::kLockedKey, QJsonArray{"x", "y", "x", 7, "both"}},
              {ChatLockService::kArchivedKey, QJsonArray{"both", "z"}},
              {ChatLockService::kBiometricKey, true}});
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        // Duplicates collapse in order; an id in both lists stays in both.
        QCOMPARE(lock->lockedConversationIds(), (QStringList{"x", "y", "both"}));
        QCOMPARE(lock->archivedConversationIds(), (QStringList{"both", "z"}));
        QVERIFY(lock->isLocked("both") && lock->isArchived("both"));
        QVERIFY(lock->biometricEnabled());

        // Each run replaces the memory copy with what is stored.
        seed({{ChatLockService::kLockedKey, QJsonArray{"w"}}});
        nolu::async::waitFor(lock->init());
        QCOMPARE(lock->lockedConversationIds(), QStringList{"w"});
        QVERIFY(lock->archivedConversationIds().isEmpty());
        QVERIFY(!lock->biometricEnabled());
    }

    void passcodeVerifiesAndNeverReachesTheFile()
    {
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        nolu::async::waitFor(lock->setPasscode("4821"));
        QVERIFY(lock->hasPasscode());
        QVERIFY(lock->verifyPasscode("4821"));
        // Near misses: one digit too many, one digit different, one too few, and empty. Only the
        // exact passcode may match.
        QVERIFY(!lock->verifyPasscode("48215"));
        QVERIFY(!lock->verifyPasscode("4822"));
        QVERIFY(!lock->verifyPasscode("482"));
        QVERIFY(!lock->verifyPasscode(""));

        // The raw bytes are searched, not just the passcode's own key, so a plain copy under
        // another key would be noticed too.
        const QByteArray file = m_settings->rawFile();
        QVERIFY(!file.contains("4821"));
        const QString stored = m_settings->load().value(ChatLockService::kPasscodeKey).toString();
        QVERIFY(ChatLockService::isPasscodeRecord(stored));

        // A second start reads the record back; a second set draws a new salt.
        auto again = makeService();
        nolu::async::waitFor(again->init());
        QVERIFY(again->verifyPasscode("4821"));
        QVERIFY(!again->verifyPasscode("1111"));
        nolu::async::waitFor(again->setPasscode("4821"));
        // The same passcode gives a different record the second time, so two records cannot be
        // compared to find out whether their passcodes are equal.
        QVERIFY(m_settings->load().value(ChatLockService::kPasscodeKey).toString() != stored);

        nolu::async::waitFor(again->clearPasscode());
        QVERIFY(!again->hasPasscode());
        QVERIFY(!again->verifyPasscode("whatever"));
        QVERIFY(!again->verifyPasscode("4821"));
        // Clearing removes the key altogether; an empty value left behind would still be found by
        // contains().
        QVERIFY(!m_settings->load().contains(ChatLockService::kPasscodeKey));
    }

    // The fast count used elsewhere would hide a default that had been lowered, so this case
    // builds the service with the real one and looks into the stored record.
    void defaultRecordUsesTheSlowDerivation()
    {
        auto lock = makeService(ChatLockService::kDefaultPasscodeIterations);
        nolu::async::waitFor(lock->setPasscode("9999"));
        const QStringList parts = m_settings->load().value(ChatLockService::kPasscodeKey).toString().split('$');
        // A record has five parts separated by dollar signs. Counting from zero, part 2 is the
        // number of iterations and part 3 is base64 that decodes to 16 bytes.
        QCOMPARE(parts.size(), 5);
        QVERIFY(parts[2].toInt() >= 600000);
        QCOMPARE(QByteArray::fromBase64(parts[3].toLatin1()).size(), 16);
        QVERIFY(lock->verifyPasscode("9999"));
        QVERIFY(!lock->verifyPasscode("9998"));
    }

    void legacyPlainPasscodeIsMigrated_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::newRow("digits") << "2580";
        // Has five parts like a real record, but part 3, abc, decodes to just 2 bytes. It has to
        // be taken as a plain passcode; if it were accepted as a record, the user's own text would
        // no longer verify.
        QTest::newRow("looks like a record") << "nolu-pin-v1$pbkdf2-sha256$1000$abc$def";
        QTest::newRow("unicode") << QString::fromUtf8("pässwört");
    }
    void legacyPlainPasscodeIsMigrated()
    {
        QFETCH(QString, legacy);
        // The plain text sits under the same key that later holds the record, so init() has to
        // tell the two apart by content.
        seed({{ChatLockService::kPasscodeKey, legacy}});
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        QVERIFY(lock->hasPasscode());
        QVERIFY(lock->verifyPasscode(legacy));
        QVERIFY(!lock->verifyPasscode(legacy + "1"));
        const QString stored = m_settings->load().value(ChatLockService::kPasscodeKey).toString();
        QVERIFY(ChatLockService::isPasscodeRecord(stored));
        // Compared as UTF-8, the encoding Qt writes JSON in, so the row with umlauts is searched
        // for in the right bytes.
        QVERIFY(!m_settings->rawFile().contains(legacy.toUtf8()));

        // The next start finds a record and leaves it alone.
        m_settings->writes.clear();
        auto next = makeService();
        nolu::async::waitFor(next->init());
        QVERIFY(next->verifyPasscode(legacy));
        // No write at all is expected: converting a record again would treat the record itself as
        // the passcode and lock the user out.
        QVERIFY(m_settings->writes.isEmpty());
    }

    void storeFailuresReachTheCallerAndChangeNothing()
    {
        auto lock = makeService();
        nolu::async::waitFor(lock->init());
        nolu::async::waitFor(lock->setPasscode("1234"));
        nolu::async::waitFor(lock->lockChat("kept"));
        // Snapshot of the good state: one passcode and one locked chat. After the five refused
        // changes the file must equal it.
        const QJsonObject before = m_settings->load();
        m_settings->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->lockChat("c1")));
        QVERIFY(!lock->isLocked("c1"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->unlockChat("kept")));
        QVERIFY(lock->isLocked("kept"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->setPasscode("9999")));
        QVERIFY(lock->verifyPasscode("1234"));
        QVERIFY(!lock->verifyPasscode("9999"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->clearPasscode()));
        QVERIFY(lock->hasPasscode());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->setBiometricEnabled(true)));
        QVERIFY(!lock->biometricEnabled());
        QCOMPARE(m_settings->load(), before);

        // The second list failing puts the first one back, so the file and
        // the memory keep agreeing; later changes still build on the memory.
        m_settings->failWrites = false;
        nolu::async::waitFor(lock->archiveChat("a1"));
        // a1 is archived and is now to be locked. The locked list is written first as kept, a1;
        // the archived list then fails, and the locked list is written back as kept. Without that
        // step a1 would be in both lists on disk while memory had it archived only.
        m_settings->failKey = ChatLockService::kArchivedKey;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->lockChat("a1")));
        QVERIFY(!lock->isLocked("a1"));
        QVERIFY(lock->isArchived("a1"));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kLockedKey)), QStringList{"kept"});
        m_settings->failKey.clear();
        // Shows that nothing of the failed move stayed behind: the new list is kept, c2, without
        // a1, and a1 is still archived.
        nolu::async::waitFor(lock->lockChat("c2"));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kLockedKey)), (QStringList{"kept", "c2"}));
        QCOMPARE(texts(m_settings->load().value(ChatLockService::kArchivedKey)), QStringList{"a1"});

        m_settings->failReads = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(lock->init()));
        // The lists were loaded and in use before, yet a failed reload makes them unknown, so
        // callers can tell "nothing is locked" from "could not be read".
        QVERIFY(!lock->listsKnown());
    }

    void biometricSwitchIsStored()
    {
        auto lock = makeService();
        // Biometrics can be switched on only when a passcode exists, so it has to be set first.
        nolu::async::waitFor(lock->setPasscode("1234"));
        nolu::async::waitFor(lock->setBiometricEnabled(true));
        QCOMPARE(m_settings->load().value(ChatLockService::kBiometricKey), QJsonValue(true));
        auto next = makeService();
        nolu::async::waitFor(next->init());
        QVERIFY(next->biometricEnabled());
    }

    void biometricAvailability_data()
    {
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QStringList>("enrolled");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("available");
        // The rows fit one rule: available if the device is supported, or if biometrics can be
        // checked and at least one is enrolled; an error while asking means not available. Here a
        // fingerprint is enrolled but cannot be checked, so the result is false.
        QTest::newRow("nothing") << false << false << QStringList{"fingerprint"} << false << false;
        QTest::newRow("enrolled") << true << false << QStringList{"fingerprint"} << false << true;
        QTest::newRow("checkable, none enrolled") << true << false << QStringList{} << false << false;
        QTest::newRow("device sign-in only") << false << true << QStringList{} << false << true;
        // All the other conditions are met, so the false can come only from the exception, which
        // must not reach the caller.
        QTest::newRow("platform error") << true << true << QStringList{"face"} << true << false;
    }
    void biometricAvailability()
    {
        QFETCH(bool, canCheck);
        QFETCH(bool, supported);
        QFETCH(QStringList, enrolled);
        QFETCH(bool, throws);
        QFETCH(bool, available);
        m_auth->canCheck = canCheck;
        m_auth->supported = supported;
        m_auth->enrolled = enrolled;
        m_auth->throwOnCheck = throws;
        auto lock = makeService();
        QCOMPARE(nolu::async::waitFor(lock->isBiometricAvailable()), available);
        // The fake answers yes by default, so the result equals the availability. When nothing is
        // available, authenticate() has to return false without showing a prompt, hence the count
        // of 1 or 0.
        QCOMPARE(nolu::async::waitFor(lock->authenticate()), available);
        QCOMPARE(m_auth->prompts.size(), available ? 1 : 0);
    }

    void authenticateShowsThePromptAndTurnsErrorsIntoFalse()
    {
        m_auth->canCheck = true;
        m_auth->enrolled = {"fingerprint"};
        auto lock = makeService();
        m_auth->answer = false;
        // A refused prompt and one that throws both come back as false, so callers have a single
        // failure to handle. The quotes in the reason check that the text is passed on unchanged.
        QVERIFY(!nolu::async::waitFor(lock->authenticate(QStringLiteral("Unlock \"Ann\" to open chat"))));
        m_auth->throwOnPrompt = true;
        QVERIFY(!nolu::async::waitFor(lock->authenticate()));

        QCOMPARE(m_auth->prompts.size(), 2);
        const auto &first = m_auth->prompts[0];
        QCOMPARE(first.reason, QStringLiteral("Unlock \"Ann\" to open chat"));
        QVERIFY(!first.biometricOnly);
        QVERIFY(first.stickyAuth);
        QVERIFY(!first.useErrorDialogs);
        QVERIFY(!first.sensitiveTransaction);
        QCOMPARE(first.title, QStringLiteral("Locked Chats"));
        // The second call gave no reason, so this is the default text.
        QCOMPARE(m_auth->prompts[1].reason, QStringLiteral("Unlock NOLU to access locked chats"));
    }

    void applicationSettingsFileNeverHoldsThePasscode()
    {
        QTemporaryDir data;
        nolu::AppConfig config;
        config.appDataDir = data.path();
        nolu::AppConfig::setCurrent(config);
        nolu::SettingsStore::resetForTests();
        const QString path = nolu::storage::dataFilePath(nolu::storage::kSettingsFileName);
        const QString prefix = QString::fromLatin1(nolu::storage::kSettingsPrefix);
        // Values belonging to u1 carry this longer prefix; the ones written below carry the plain
        // prefix, which no account owns.
        const QString own = prefix + QStringLiteral("account:u1:");
        const QString pendingReply = QStringLiteral("pending_notification_reply");
        {
            // An earlier version: one lock list, one plain PIN and an
            // owner-less pending reply for every account.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{prefix + ChatLockService::kPasscodeKey, "2580"},
                                                 {prefix + ChatLockService::kLockedKey, QJsonArray{"c1"}},
                                                 {prefix + pendingReply, R"({"conversationId":"c1","text":"hi"})"}})
                           .toJson());
        }
        // Reads the file directly and not through the store, so the checks see what is on disk and
        // not a cached value.
        const auto fileText = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Acts as an application start for the given user: the store is dropped first, so entering
        // the account has to read the file again.
        const auto enter = [&](const char *userId) {
            nolu::SettingsStore::resetForTests();
            QVERIFY(nolu::SettingsStore::setAccount(QString::fromLatin1(userId)));
        };
        // u1 owned the stored session when the upgrade ran.
        nolu::SettingsStore::setEarlierValuesOwner(QStringLiteral("u1"));

        // An account that never used that version enters first: it gets
        // nothing of it, and the shared values stay in the file for u1.
        enter("u2");
        nolu::SettingsStore::setEarlierValuesOwner(QString()); // the next starts know no session
        {
            ChatLockService lock(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
            nolu::async::waitFor(lock.init());
            QVERIFY(!lock.isLocked("c1"));
            QVERIFY(!lock.hasPasscode());
            QVERIFY(!nolu::SettingsStore::obtain()->contains(pendingReply));
            // Gives u2 a passcode of its own, which near the end shows that the accounts do not
            // overwrite each other.
            nolu::async::waitFor(lock.setPasscode("1111"));
        }
        const QJsonObject upgraded = QJsonDocument::fromJson(fileText()).object();
        for (const QString &key : QStringList{ChatLockService::kPasscodeKey, ChatLockService::kLockedKey, pendingReply})
            QVERIFY2(upgraded.contains(prefix + key), qPrintable(key));

        enter("u1");
        ChatLockService lock(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
        nolu::async::waitFor(lock.init());
        QVERIFY(lock.isLocked("c1"));
        QVERIFY(lock.verifyPasscode("2580"));
        // init() has replaced the plain PIN by a record. The whole file is searched, so the shared
        // copy has to be converted too, not just the one u1 now owns.
        QVERIFY(!fileText().contains("2580"));
        QVERIFY(!nolu::SettingsStore::obtain()->contains(pendingReply));
        // Taken by its account: the reply is gone; the lock list and the
        // passcode record stay where they were (no upgrade removes them).
        const QJsonObject taken = QJsonDocument::fromJson(fileText()).object();
        QVERIFY(!taken.contains(prefix + pendingReply));
        QCOMPARE(texts(taken.value(prefix + ChatLockService::kLockedKey)), QStringList{"c1"});
        QVERIFY(ChatLockService::isPasscodeRecord(taken.value(prefix + ChatLockService::kPasscodeKey).toString()));

        nolu::async::waitFor(lock.setPasscode("7391"));
        nolu::async::waitFor(lock.lockChat("c2"));
        nolu::async::waitFor(lock.unlockChat("c1"));
        nolu::async::waitFor(lock.setBiometricEnabled(true));
        const QJsonObject stored = QJsonDocument::fromJson(fileText()).object();
        QVERIFY(!fileText().contains("7391"));
        // The list under u1's prefix began as c1, gained c2 and lost c1. The shared list checked
        // before these changes is a separate entry.
        QCOMPARE(texts(stored.value(own + ChatLockService::kLockedKey)), (QStringList{"c2"}));
        QCOMPARE(stored.value(own + ChatLockService::kBiometricKey), QJsonValue(true));

        // As the next start reads it: the earlier version's values are not
        // copied again over what the account changed.
        enter("u1");
        ChatLockService next(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
        nolu::async::waitFor(next.init());
        QVERIFY(next.verifyPasscode("7391"));
        QVERIFY(!next.verifyPasscode("2580"));
        QCOMPARE(next.lockedConversationIds(), (QStringList{"c2"}));
        QVERIFY(next.biometricEnabled());

        // The other account finds nothing of it; signed out, nothing reads or writes.
        enter("u2");
        ChatLockService other(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
        nolu::async::waitFor(other.init());
        QVERIFY(other.lockedConversationIds().isEmpty());
        QVERIFY(other.verifyPasscode("1111"));
        // Signed out, nobody's lists are known: nothing reads or writes.
        nolu::SettingsStore::setAccount(QString());
        ChatLockService nobody(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
        QVERIFY(!nobody.listsKnown());
        // Signed out, init() fails instead of reporting empty lists, so listsKnown() stays false
        // and an unlocked answer cannot be taken as knowledge.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(nobody.init()));
        QVERIFY(!nobody.listsKnown());
        QVERIFY(!nobody.isLocked("c1"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(nobody.setPasscode("5555")));

        // The owner, the store and the configuration are process-wide and would leak into the next
        // case. They are reset before the temporary folder is removed at the end of the function.
        nolu::SettingsStore::setEarlierValuesOwner(QString());
        nolu::SettingsStore::resetForTests();
        nolu::AppConfig::setCurrent(nolu::AppConfig());
    }

    // Two windows of one profile, neither reloading in between: each change
    // is made on what the file holds at that moment.
    void twoWindowsChangeTheFileByElement()
    {
        TwoWindows windows(m_auth);
        QVERIFY(windows.ready);
        ChatLockService &a = windows.a;
        ChatLockService &b = windows.b;
        const QString &path = windows.path;
        nolu::async::waitFor(a.init());
        nolu::async::waitFor(a.setPasscode("2580"));
        // Store B was opened before the passcode was written, so it has to read the file again
        // before b can load it.
        windows.storeB->reload();
        nolu::async::waitFor(b.init());
        QVERIFY(b.hasPasscode());
        // Opens the file anew on each call, so the values compared come from disk and not from
        // either window's memory.
        const auto onDisk = [&] { return nolu::SettingsStore::openFile(path); };

        // A wrong PIN in each: two, and the longer wait stands.
        nolu::async::waitFor(a.countWrongPin([](int) -> qint64 { return 90000; }));
        nolu::async::waitFor(b.countWrongPin([](int) -> qint64 { return 0; }));
        QCOMPARE(b.failedPins(), 2);
        QCOMPARE(b.pinRetryAtMs(), 90000);
        QCOMPARE(onDisk()->getNumber(ChatLockService::kFailedPinsKey), std::optional<double>(2));
        QCOMPARE(onDisk()->getNumber(ChatLockService::kPinRetryAtKey), std::optional<double>(90000));

        nolu::async::waitFor(a.lockChat("x"));
        // b has not seen x, so writing its own list would leave just y. Adding y to what the file
        // holds gives x, y.
        nolu::async::waitFor(b.lockChat("y"));
        QCOMPARE(onDisk()->getStringList(ChatLockService::kLockedKey), std::optional<QStringList>(QStringList{"x", "y"}));
        QCOMPARE(b.lockedConversationIds(), (QStringList{"x", "y"}));

        // A chat locked in the other window since is not archived (which
        // would drop its lock); this window then knows it locked.
        nolu::async::waitFor(a.lockChat("z"));
        QVERIFY(!b.isLocked("z"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(b.archiveChat("z")));
        QVERIFY(b.isLocked("z"));
        QCOMPARE(onDisk()->getStringList(ChatLockService::kLockedKey),
                 std::optional<QStringList>(QStringList{"x", "y", "z"}));
        // The archived list is present but empty, not absent; nullopt would fail the comparison.
        QCOMPARE(onDisk()->getStringList(ChatLockService::kArchivedKey), std::optional<QStringList>(QStringList{}));

        nolu::async::waitFor(b.archiveChat("w"));
        // Removing an id that is not there still writes both lists, and a does not know about w.
        // That w survives shows the lists are rebuilt from the file and not from a's memory.
        nolu::async::waitFor(a.unarchiveChat("q"));
        QCOMPARE(onDisk()->getStringList(ChatLockService::kArchivedKey), std::optional<QStringList>(QStringList{"w"}));
    }

    // Windows of one profile, a wrong PIN typed in each at once. Every
    // attempt is taken from the file before its PIN is derived: at three
    // wrong ones, three windows get two guesses in all; at four (the last
    // attempt before the wait), two windows get one, the second refused by
    // the wait the first one's attempt started, though its own memory has not
    // seen it yet.
    void twoWindowsShareOnePinBudget()
    {
        using Outcome = nolu::ChatLockGate::PinAnswer::Outcome;
        TwoWindows windows(m_auth);
        QVERIFY(windows.ready);
        ChatLockService &a = windows.a;
        ChatLockService &b = windows.b;
        const QString &path = windows.path;
        nolu::async::waitFor(a.init());
        nolu::async::waitFor(a.setPasscode("2580"));
        nolu::async::waitFor(a.lockChat("c1"));
        // One hand-driven clock serves all the gates, so their waits are comparable and 30 seconds
        // pass without real waiting.
        nolu::async::ManualClock clock;
        nolu::ChatLockGate gateA(a, &clock);
        nolu::ChatLockGate gateB(b, &clock);
        const auto onDisk = [&] { return nolu::SettingsStore::openFile(path); };

        // At three, a third window too, all at once: the fourth and the
        // fifth attempt are checked (the fifth earns the wait), and the third
        // window is refused by that wait before its PIN is checked.
        auto storeC = nolu::SettingsStore::openFile(path);
        ChatLockService c(nolu::chatLockSettingsFile(*storeC), m_auth, kFastIterations);
        nolu::ChatLockGate gateC(c, &clock);
        nolu::async::waitFor(a.setPinFailures(3, 0));
        windows.storeB->reload();
        storeC->reload();
        nolu::async::waitFor(b.init());
        nolu::async::waitFor(c.init());
        // All three attempts are started before any is awaited, so they overlap. Awaiting each in
        // turn would let every window see the previous result and prove nothing about sharing.
        auto freeA = gateA.submitPin("c1", "0000");
        auto freeB = gateB.submitPin("c1", "1111");
        auto freeC = gateC.submitPin("c1", "2222");
        QList<Outcome> outcomes;
        for (auto *task : {&freeA, &freeB, &freeC})
            outcomes << nolu::async::waitFor(std::move(*task)).outcome;
        QCOMPARE(outcomes.count(Outcome::Wrong), 2);
        QCOMPARE(outcomes.count(Outcome::Waiting), 1);
        // 3 earlier failures plus 2 checked guesses make 5. The refused attempt is not counted,
        // otherwise this would be 6.
        QCOMPARE(onDisk()->getNumber(ChatLockService::kFailedPinsKey), std::optional<double>(5));
        // Either of these two gates may hold the wait, depending on which one took the fifth
        // attempt, so the larger value is compared.
        QCOMPARE(std::max(gateA.pinWaitSeconds(), gateB.pinWaitSeconds()), 30);

        // At four, the first attempt taken earns the wait.
        clock.advance(30000);
        nolu::async::waitFor(a.setPinFailures(4, 0));
        nolu::async::waitFor(b.setPinFailures(4, 0));
        auto first = gateA.submitPin("c1", "0000");
        auto second = gateB.submitPin("c1", "1111");
        // B is awaited first on purpose: A's attempt was started first and must win whatever the
        // order in which the answers are collected.
        const auto answerB = nolu::async::waitFor(std::move(second));
        const auto answerA = nolu::async::waitFor(std::move(first));
        QCOMPARE(answerA.outcome, Outcome::Wrong);
        QCOMPARE(answerA.waitSeconds, 30);
        QCOMPARE(answerB.outcome, Outcome::Waiting);
        QCOMPARE(answerB.waitSeconds, 30);
        // 4 plus A's guess is 5; B was refused by the wait and adds nothing.
        QCOMPARE(onDisk()->getNumber(ChatLockService::kFailedPinsKey), std::optional<double>(5));
        // The right PIN in either, once the wait is over, clears both.
        clock.advance(30000);
        QCOMPARE(nolu::async::waitFor(gateB.submitPin("c1", "2580")).outcome, Outcome::Accepted);
        // Success removes both keys instead of storing zeros, so a fresh view of the file finds
        // neither.
        QVERIFY(!nolu::SettingsStore::openFile(path)->contains(ChatLockService::kFailedPinsKey));
        QVERIFY(!nolu::SettingsStore::openFile(path)->contains(ChatLockService::kPinRetryAtKey));
        QVERIFY(gateB.mayReach("c1"));
        // The attempt budget is shared, but an opened chat is not: the PIN entered in window B
        // gives window A no access.
        QVERIFY(!gateA.mayReach("c1"));
    }

    // Another window of the account locks a chat: this one follows the file.
    // Its own wrong-PIN count is never lowered by a reload.
    void anotherWindowsChangesAreFollowed()
    {
        ProfileOnDisk profile;
        QVERIFY(profile.ready);
        ChatLockService lock(nolu::chatLockSettingsFile(), m_auth, kFastIterations);
        nolu::async::waitFor(lock.init());
        nolu::async::waitFor(lock.setPasscode("2580"));
        nolu::async::waitFor(lock.setPinFailures(3, 0));

        auto other = nolu::SettingsStore::openFile(profile.settingsPath());
        QVERIFY(other->setStringList(ChatLockService::kLockedKey, {"c9"}));
        // Tries to lower the count from outside. Both changes are on disk before the event loop
        // runs again, so the lock sees them together.
        QVERIFY(other->remove(ChatLockService::kFailedPinsKey));
        // The change arrives through the event loop, so the check is repeated until it holds or
        // times out. Once c9 is seen the file has been reloaded, and the count of 3 below means
        // something.
        QTRY_VERIFY(lock.isLocked("c9"));
        QVERIFY(lock.verifyPasscode("2580"));
        QCOMPARE(lock.failedPins(), 3);
    }

    void hostPluginRunsThePrompt()
    {
        auto &registry = nolu::engine::PluginRegistry::instance();
        const QString name = QString::fromLatin1(nolu::engine::LocalAuthPlugin::kRegistrationName);
        // Built before any plugin is registered and still used afterwards, so the plugin has to be
        // looked up at the time of the call.
        ChatLockService lock(m_settings, nolu::hostLocalAuthenticator(), kFastIterations);
        QVERIFY(!nolu::async::waitFor(lock.authenticate()));

        FakeLocalAuthPlugin plugin;
        registry.registerPlugin(name, &plugin);
        // Registered but not supported: still false, and no prompt may run, which the single entry
        // in reasons confirms later.
        QVERIFY(!nolu::async::waitFor(lock.authenticate()));
        plugin.supported = true;
        QVERIFY(nolu::async::waitFor(lock.authenticate(QStringLiteral("Unlock \"Ann\" to view messages"))));
        // The registry was given the address of a local object, so the entry must be gone before
        // the plugin is destroyed at the end of the function.
        registry.unregisterPlugin(name);
        QCOMPARE(plugin.reasons, QStringList{QStringLiteral("Unlock \"Ann\" to view messages")});
        QVERIFY(!plugin.biometricOnlyAsked);
    }

    // With an authenticator that offers nothing, both calls have to answer false and not throw, so
    // callers need no platform check of their own.
    void linuxAuthenticatorIsUnavailable()
    {
        ChatLockService lock(m_settings, std::make_shared<nolu::UnavailableLocalAuthenticator>(), kFastIterations);
        QVERIFY(!nolu::async::waitFor(lock.isBiometricAvailable()));
        QVERIFY(!nolu::async::waitFor(lock.authenticate()));
    }
};

// Creates a QCoreApplication, so no display is needed but the event loop that the delays and
// waitFor rely on is there.
QTEST_GUILESS_MAIN(TestChatLock)
#include "tst_chatlock.moc"
