#pragma once

// A chat screen's services against the fake service: the chat environment of
// the chat-state tests (asha signed in, a private chat with ben), a family of
// holders over its client, a chat lock of its own with a scripted system
// prompt, and the process's notification service for the open-chat mark.

#include "chat_state/ChatTestEnv.h"
#include "support/MemoryLockSettings.h"

#include "core/router/Router.h"
#include "core/services/ChatLockService.h"
#include "core/services/notifications/NotificationService.h"
#include "features/chat/ui/ChatScreenController.h"
#include "features/chat/state/ChatProviderFamily.h"

#include <QJsonValue>

namespace nolu::test {

class ScriptedAuthenticator final : public LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    QCoro::Task<bool> isDeviceSupported() override { co_return available; }
    QCoro::Task<QStringList> availableBiometrics() override
    {
        co_return available ? QStringList{QStringLiteral("fingerprint")} : QStringList{};
    }
    QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) override
    {
        reasons << prompt.reason;
        co_return answer;
    }
    bool available = false;
    bool answer = false;
    QStringList reasons;
};

struct ChatScreenFixture {
    ChatEnv env;
    std::shared_ptr<MemoryLockSettings> lockSettings = std::make_shared<MemoryLockSettings>();
    std::shared_ptr<ScriptedAuthenticator> prompt = std::make_shared<ScriptedAuthenticator>();
    ChatLockService lock{lockSettings, prompt, 1000};
    ChatProviderFamily family{[this](const QString &id) { return env.client->chat(id, env.asha.id); }};

    ChatScreenFixture()
    {
        async::waitFor(lock.init());
        ChatScreenController::setServicesForTesting(services());
    }
    ~ChatScreenFixture() { ChatScreenController::setServicesForTesting(std::nullopt); }

    ChatScreenServices services()
    {
        ChatScreenServices s;
        s.lock = &lock;
        s.notifications = &NotificationService::instance();
        s.events = env.client->events.get();
        s.api = env.client->api.get();
        s.family = &family;
        s.router = &routerProvider();
        const QString me = env.asha.id;
        s.currentUserId = [me] { return me; };
        return s;
    }

    int messageRequests() const { return env.fake.requestCount("GET", QStringLiteral("/messages")); }
};

} // namespace nolu::test
