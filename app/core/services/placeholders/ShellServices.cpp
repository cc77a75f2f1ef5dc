/*
 * Builds the table of services the shell works with, and the settings access beside it.
 * placeholderShellServices() fills the table from singletons, from objects kept in the container,
 * and from the ports given to setQuickReplySender() and setCallShellPorts(). Those ports are read
 * once, while the table is being built, so they must be installed before the first
 * shellServicesProvider() call to appear in it. The installed pointers are not owned and have to
 * outlive the table.
 */
#include "core/services/placeholders/ShellServices.h"

#include "core/services/ChatLockGate.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/platform/AppLifecycle.h"
#include "core/services/EventPollingService.h"
#include "core/services/OnlineStatusService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/services/share/ShareService.h"
#include "core/storage/SettingsStore.h"

#include <stdexcept>

namespace nolu {

bool PlaceholderCallService::canAcceptIncomingCall(const QString &id) const
{
    if (id.isEmpty())
        return false;
    // Only the marked id is held back; another id, or any non-empty id before the first mark,
    // passes.
    if (id == ringingIncomingCallId && ringingMarkedAt.isValid()) {
        // Division drops the fraction: 24,999 ms gives 24 and is refused, 25,000 ms gives 25 and
        // is accepted. A clock set back gives zero or less, which is refused too.
        const qint64 wholeSeconds = ringingMarkedAt.msecsTo(async::Clock::instance().now()) / 1000;
        if (wholeSeconds < 25)
            return false;
    }
    return true;
}

void PlaceholderCallService::markIncomingCallRinging(const QString &id)
{
    // One mark at a time: a second id replaces the first, which may then be accepted at once.
    ringingIncomingCallId = id;
    ringingMarkedAt = async::Clock::instance().now();
}

QCoro::Task<> PlaceholderNotifications::initialize()
{
    throw std::runtime_error("notifications unavailable on this platform");
    // Makes the function a coroutine, so the error surfaces when the task is awaited.
    co_return;
}

QCoro::Task<> PlaceholderMessageSender::sendPlainText(const QString &, const QString &, const QString &)
{
    throw std::runtime_error("message sending unavailable");
    co_return;
}

namespace {
// The shell starts and stops the one event feed of the signed-in user.
class EventFeedPoller : public EventPollerPort {
public:
    void start() override { EventPollingService::instance().start(); }
    void stop() override { EventPollingService::instance().stop(); }
};

struct PlaceholderSet {
    EventFeedPoller poller;
    PlaceholderCallInbox inbox;
    PlaceholderCallService calls;
    PlaceholderMessageSender noMessages;
};

MessageSendPort *&installedQuickReplySender()
{
    static MessageSendPort *sender = nullptr;
    return sender;
}

struct CallPorts {
    CallInboxPort *inbox = nullptr;
    CallServicePort *calls = nullptr;
};

CallPorts &installedCallPorts()
{
    static CallPorts ports;
    return ports;
}

struct ShellServicesSlot {
    ShellServices services = placeholderShellServices();
};
} // namespace

void setQuickReplySender(MessageSendPort *sender)
{
    installedQuickReplySender() = sender;
}

void setCallShellPorts(CallInboxPort *inbox, CallServicePort *calls)
{
    // Both are replaced together, so a null for one brings its placeholder back in the next table
    // built.
    installedCallPorts() = CallPorts{inbox, calls};
}

ShellServices &shellServicesProvider()
{
    return Container::instance().resolve<ShellServicesSlot>([] { return std::make_unique<ShellServicesSlot>(); }).services;
}

ShellServices placeholderShellServices()
{
    // Held by the container, since the table stores bare pointers into this set.
    auto &set = Container::instance().resolve<PlaceholderSet>([] { return std::make_unique<PlaceholderSet>(); });
    ShellServices s;
    s.newOnlineStatus = []() -> std::unique_ptr<OnlineStatusSession> {
        return std::make_unique<OnlineStatusService>(apiClientProvider(), appLifecycleProvider());
    };
    s.eventPoller = &set.poller;
    s.callInbox = installedCallPorts().inbox ? installedCallPorts().inbox : &set.inbox;
    s.callService = installedCallPorts().calls ? installedCallPorts().calls : &set.calls;
    s.notifications = &NotificationService::instance();
    s.share = &ShareService::instance();
    s.messages = installedQuickReplySender() ? installedQuickReplySender() : &set.noMessages;
    // Asks the gate at each call, so a lock change after the table was built counts.
    s.mayReply = [](const QString &conversationId) { return ChatLockGate::instance().mayShow(conversationId); };
    return s;
}

namespace {
// The application's settings file.
class StoreSettingsAccess : public SettingsAccess {
public:
    QCoro::Task<std::optional<QString>> getString(const QString &key) override
    {
        co_return store().getString(key);
    }
    QCoro::Task<> setString(const QString &key, const QString &value) override
    {
        // The store reports failure as false, but the task carries no result, so the failure
        // becomes an exception.
        if (!store().setString(key, value))
            throw std::runtime_error("settings file not written");
        co_return;
    }
    QCoro::Task<> remove(const QString &key) override
    {
        if (!store().remove(key))
            throw std::runtime_error("settings file not written");
        co_return;
    }
    QCoro::Task<> setAccountString(const QString &account, const QString &key, const QString &value) override
    {
        if (!store().setStringForAccount(account, key, value))
            throw std::runtime_error("settings file not written");
        co_return;
    }

private:
    // Obtained anew for each operation, so a null answer fails that operation and the next one
    // asks again. It runs inside the coroutines, so its exception goes to the awaiter.
    static SettingsStore &store()
    {
        auto *s = SettingsStore::obtain();
        if (!s)
            throw std::runtime_error("settings file unreadable");
        return *s;
    }
};
} // namespace

SettingsAccess &settingsAccessProvider()
{
    return Container::instance().resolve<SettingsAccess>(
        []() -> std::unique_ptr<SettingsAccess> { return std::make_unique<StoreSettingsAccess>(); });
}

} // namespace nolu
