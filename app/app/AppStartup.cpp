#include "app/AppStartup.h"

#include "app/NoluAppState.h"
#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/services/AccountSession.h"
#include "core/services/ChatLockService.h"
#include "core/services/ContactNameService.h"
#include "core/services/MediaCacheService.h"
#include "core/storage/TokenStorage.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcStartup, "nolu.startup")

namespace nolu {

namespace {
QCoro::Task<bool> runStep(const char *name, const StartupSteps::Step &step)
{
    if (!step)
        co_return true;
    try {
        co_await step();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << name << "failed at start-up:" << e.what();
    } catch (...) {
        qCWarning(lcStartup) << name << "failed at start-up";
    }
    co_return false;
}

bool runPlain(const char *name, const std::function<void()> &step)
{
    if (!step)
        return true;
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << name << "failed at start-up:" << e.what();
    }
    return false;
}
} // namespace

QCoro::Task<QStringList> runStartup(const StartupSteps &steps)
{
    QStringList failed;
    auto note = [&failed](bool ok, const char *name) {
        if (!ok)
            failed << QLatin1String(name);
    };
    note(runPlain("video player", steps.registerVideoPlayer), "video player");
    note(co_await runStep("token storage", steps.tokenStorage), "token storage");
    note(co_await runStep("media cache", steps.mediaCache), "media cache");
    note(runPlain("platform chrome", steps.platformChrome), "platform chrome");
    note(co_await runStep("local cache", steps.localDb), "local cache");
    note(co_await runStep("chat lock", steps.chatLock), "chat lock");
    note(co_await runStep("push messaging", steps.firebase), "push messaging");
    note(co_await runStep("notifications", steps.notifications), "notifications");
    note(runPlain("contact names", steps.startContactNames), "contact names");
    co_return failed;
}

StartupSteps StartupSteps::defaults()
{
    StartupSteps s;
    s.tokenStorage = [] { return TokenStorage::init(); };
    s.mediaCache = [] { return MediaCacheService::instance().init(); };
    s.localDb = [] { return LocalDb::init(); };
    // The stored session's account, before the shell shows anything of it:
    // its cache, lock lists and settings. Signed out, the lock lists stay
    // unknown and nothing is locked or shown as unlocked.
    s.chatLock = []() -> QCoro::Task<> { co_await account::enterStored(); };
    s.notifications = []() -> QCoro::Task<> {
        if (auto *n = shellServicesProvider().notifications)
            co_await n->initialize();
    };
    s.startContactNames = [] { async::spawn(ContactNameService::instance().init(), "ContactNameService.init"); };
    // No push-messaging SDK on this platform: the step fails and is skipped.
    s.firebase = []() -> QCoro::Task<> {
        throw std::runtime_error("push messaging unavailable on this platform");
        co_return;
    };
    return s;
}

} // namespace nolu
