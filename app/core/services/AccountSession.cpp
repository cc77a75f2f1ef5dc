#include "core/services/AccountSession.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/net/DownloadFailures.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/ContactNameService.h"
#include "core/services/DecryptedTextMemo.h"
#include "core/services/MediaCacheService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageProblems.h"
#include "core/storage/TokenStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcAccount, "nolu.account")

namespace nolu::account {

namespace {
// Tries again to open the cache another window holds, a little later.
void retryHeldCache(const QString &userId);
QCoro::Task<> takeHeldCache(QString userId);

// Moves `folder` aside under a name no earlier copy has.
bool keepAside(const QString &folder)
{
    if (!QFileInfo::exists(folder))
        return true;
    QString copy = folder + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = folder + QStringLiteral(".unreadable-%1").arg(n);
    return QDir().rename(folder, copy);
}

// "Keep a copy and start fresh": each file that could not be read is kept
// aside and replaced by an empty one, then the lock lists are read again.
QCoro::Task<bool> startFresh()
{
    StorageProblems &problems = StorageProblems::instance();
    bool ok = true;
    if (problems.has(StorageProblems::Kind::Settings)) {
        SettingsStore *store = SettingsStore::obtain();
        ok = store && store->startFresh();
    }
    const QString userId = SettingsStore::account();
    if (problems.has(StorageProblems::Kind::BoxCache) && !userId.isEmpty()) {
        const QString folder = LocalDb::accountFolder(userId);
        // Another window may hold the cache by now: its folder is never moved.
        bool opened = co_await LocalDb::useAccount(userId);
        if (!opened && !LocalDb::accountHeldElsewhere() && keepAside(folder))
            opened = co_await LocalDb::useAccount(userId);
        if (opened || LocalDb::accountHeldElsewhere())
            problems.clear(StorageProblems::Kind::BoxCache);
        if (LocalDb::accountHeldElsewhere()) {
            problems.report(StorageProblems::Kind::BoxCacheInUse, folder);
            retryHeldCache(userId);
        }
        ok = ok && opened;
        // The media cache went aside with the folder: start it again there.
        MediaCacheService::instance().useAccount(QString(), false);
        MediaCacheService::instance().useAccount(userId, false);
    }
    if (!userId.isEmpty()) {
        try {
            co_await ChatLockService::instance().init();
        } catch (const std::exception &e) {
            qCWarning(lcAccount) << "lock lists not loaded after a fresh start:" << e.what();
            ok = false;
        }
    }
    co_return ok;
}

// The wait for a cache another window holds: one timer, whatever asked
// for it, its delay doubling from the first to the longest; the other window
// may stay open for hours.
constexpr std::chrono::milliseconds kHeldCacheFirstRetry{1000};
constexpr std::chrono::milliseconds kHeldCacheLongestRetry{16000};

struct HeldCacheWait {
    QString userId;
    std::chrono::milliseconds delay{kHeldCacheFirstRetry};
    bool trying = false;
    QTimer *timer = nullptr;
};

HeldCacheWait &heldCacheWait()
{
    static HeldCacheWait wait;
    if (!wait.timer) {
        wait.timer = new QTimer(&StorageProblems::instance());
        wait.timer->setSingleShot(true);
        QObject::connect(wait.timer, &QTimer::timeout, wait.timer,
                         [] { async::spawn(takeHeldCache(heldCacheWait().userId), "account.heldCache"); });
    }
    return wait;
}

void stopHeldCacheWait()
{
    HeldCacheWait &wait = heldCacheWait();
    wait.timer->stop();
    wait.userId.clear();
    wait.delay = kHeldCacheFirstRetry;
}

// The window takes the cache another window holds once it is free.
QCoro::Task<> takeHeldCache(QString userId)
{
    HeldCacheWait &wait = heldCacheWait();
    StorageProblems &problems = StorageProblems::instance();
    if (wait.userId != userId || SettingsStore::account() != userId
        || !problems.has(StorageProblems::Kind::BoxCacheInUse)) {
        if (wait.userId == userId)
            stopHeldCacheWait();
        co_return;
    }
    wait.trying = true;
    const bool opened = LocalDb::initialized() || co_await LocalDb::useAccount(userId);
    wait.trying = false;
    if (wait.userId != userId || SettingsStore::account() != userId)
        co_return;
    if (opened) {
        problems.clear(StorageProblems::Kind::BoxCacheInUse);
        stopHeldCacheWait();
    } else if (LocalDb::accountHeldElsewhere()) {
        wait.delay = std::min(wait.delay * 2, kHeldCacheLongestRetry);
        wait.timer->start(wait.delay);
    } else {
        stopHeldCacheWait();
    }
}

void retryHeldCache(const QString &userId)
{
    HeldCacheWait &wait = heldCacheWait();
    // Already waiting for this account: that one wait goes on.
    if (wait.userId == userId && (wait.trying || wait.timer->isActive()))
        return;
    wait.userId = userId;
    wait.delay = kHeldCacheFirstRetry;
    wait.timer->start(wait.delay);
}

// A passcode an earlier version kept in plain for every account stays in the
// file until its account enters (maybe never): as a record, not in plain.
void hashSharedPlainPasscode()
{
    SettingsStore *store = SettingsStore::obtain();
    const QString key = QString::fromLatin1(ChatLockService::kPasscodeKey);
    const QJsonValue stored = store ? store->sharedValue(key) : QJsonValue();
    const QString plain = stored.toString();
    if (!stored.isString() || plain.isEmpty() || ChatLockService::isPasscodeRecord(plain))
        return;
    const QString record = ChatLockService::makePasscodeRecord(plain, ChatLockService::kDefaultPasscodeIterations);
    if (!store->replaceSharedValue(key, stored, record))
        qCWarning(lcAccount) << "a plain passcode of an earlier version could not be replaced by its record";
}

// The account of the session stored when the program started: a media
// cache an earlier version shared is taken to be its.
QString &storedAtStart()
{
    static QString id;
    return id;
}
} // namespace

QCoro::Task<bool> enter(QString userId)
{
    // What an earlier version kept for every account belongs to the one its
    // shared cache names, else the stored session's; to no other.
    QString earlierOwner = LocalDb::sharedCacheOwner();
    if (earlierOwner.isEmpty())
        earlierOwner = storedAtStart();
    SettingsStore::setEarlierValuesOwner(earlierOwner);
    LocalDb::setStoredSessionAccount(storedAtStart());
    hashSharedPlainPasscode();
    StorageProblems::instance().setFreshStart(startFresh);
    DownloadFailures::instance().useAccount(userId);
    MediaCacheService::instance().useAccount(userId, !userId.isEmpty() && userId == earlierOwner);
    const bool sameAccount = SettingsStore::account() == userId && LocalDb::initialized();
    if (!sameAccount) {
        ChatLockGate::instance().releaseAll();
        ChatLockService::instance().reset();
        ContactNameService::instance().forgetNames();
    }
    if (!SettingsStore::setAccount(userId))
        qCWarning(lcAccount) << "settings of an earlier version not moved to the account";
    const bool cached = sameAccount || co_await LocalDb::useAccount(userId);
    // A cache that cannot be opened reads as no chats: the list says why
    // instead. One another window holds is sound: never offered to replace.
    StorageProblems &problems = StorageProblems::instance();
    problems.clear(StorageProblems::Kind::BoxCache);
    problems.clear(StorageProblems::Kind::BoxCacheInUse);
    if (const QString folder = LocalDb::accountFolder(userId); !cached && !folder.isEmpty()) {
        const bool held = LocalDb::accountHeldElsewhere();
        problems.report(held ? StorageProblems::Kind::BoxCacheInUse : StorageProblems::Kind::BoxCache, folder);
        if (held)
            retryHeldCache(userId);
    }
    try {
        co_await ChatLockService::instance().init();
    } catch (const std::exception &e) {
        // The gate then shows and opens no chat until a load succeeds.
        qCWarning(lcAccount) << "lock lists not loaded:" << e.what();
    }
    co_return cached;
}

QString storedUserId()
{
    if (TokenStorage::memoryToken().isEmpty() && TokenStorage::memoryUserJson().isEmpty())
        return {};
    if (const QString id = TokenStorage::memoryUserUuid(); !id.isEmpty())
        return id;
    const QJsonObject profile = QJsonDocument::fromJson(TokenStorage::memoryUserJson().toUtf8()).object();
    for (const char *key : {"id", "uuid"}) {
        const QJsonValue v = profile.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return {};
}

QCoro::Task<bool> enterStored()
{
    const QString userId = storedUserId();
    storedAtStart() = userId;
    if (userId.isEmpty())
        co_return false;
    co_return co_await enter(userId);
}

void leave()
{
    // A reply typed into the last account's notification would go out as the next one.
    async::spawn(NotificationService::instance().cancelMessageNotifications(SettingsStore::account()),
                 "account.notifications");
    {
        const QMutexLocker lock(&previewTextMemoLock());
        previewTextMemo().clear();
    }
    ChatLockGate::instance().releaseAll();
    ChatLockService::instance().reset();
    ContactNameService::instance().forgetNames();
    SettingsStore::setAccount(QString());
    LocalDb::leaveAccount();
    stopHeldCacheWait();
    StorageProblems::instance().clear(StorageProblems::Kind::BoxCache);
    StorageProblems::instance().clear(StorageProblems::Kind::BoxCacheInUse);
    MediaCacheService::instance().useAccount(QString(), false);
    DownloadFailures::instance().signOut();
}

} // namespace nolu::account
