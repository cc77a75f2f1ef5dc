/*
 * Starts a fake service, stores the token of a newly added user, and builds the client,
 * repository, poller and notifier on top of it. A test sets the service's answer with
 * answerList(), using entries from the two JSON builders, and then calls load(). The lock shares
 * its settings and prompt objects with the fixture, so a test can change the prompt's answer while
 * the lock is in use.
 */
#pragma once

// A signed-in conversation list over the fake service, and a chat lock over
// memory settings with a scripted system prompt.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"
#include "support/MemoryLockSettings.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/services/ChatLockService.h"
#include "core/services/EventPollingService.h"
#include "core/storage/TokenStorage.h"
#include "features/conversations/data/ConversationRepository.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <memory>

namespace nolu::test {

class ScriptedPrompt : public LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return true; }
    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<QStringList> availableBiometrics() override { co_return QStringList{QStringLiteral("fingerprint")}; }
    QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) override
    {
        // Noted before the answer, so a refused prompt leaves its reason too.
        reasons << prompt.reason;
        co_return answer;
    }
    bool answer = false;
    QStringList reasons;
};

// The ids derive from the conversation's: "r" gives the user "u-r" and the message "r-m". With an
// empty last there is no last_message key, and lastAt is ignored.
inline QJsonObject privateJson(const QString &id, const QString &name, const QString &last = {},
                               const QString &lastAt = {})
{
    QJsonObject other{{"id", QStringLiteral("u-") + id}, {"display_name", name}, {"username", name.toLower()}};
    QJsonObject c{{"id", id}, {"type", "private"}, {"other_user", other}};
    if (!last.isEmpty())
        c.insert("last_message", QJsonObject{{"id", id + "-m"}, {"content", last}, {"created_at", lastAt}});
    return c;
}

inline QJsonObject groupJson(const QString &id, const QString &name)
{
    return QJsonObject{{"id", id}, {"type", "group"}, {"group", QJsonObject{{"id", id}, {"name", name}}}};
}

// Members are destroyed in reverse order, so the service and the client outlive what is built on
// them.
struct HomeFixture {
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ConversationRepository> repository;
    EventPollingService poller;
    std::unique_ptr<ConversationsNotifier> notifier;
    std::shared_ptr<MemoryLockSettings> lockSettings = std::make_shared<MemoryLockSettings>();
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>();
    std::unique_ptr<ChatLockService> lock;
    Account me;

    HomeFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        LocalDb::resetForTesting();
        me = fake.addUser({.username = QStringLiteral("asha")});
        // The token is stored before the client that reads the storage is made.
        async::waitFor(TokenStorage().saveToken(me.token));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        client = std::make_unique<ApiClient>(TokenStorage(), options);
        repository = std::make_unique<ConversationRepository>(*client);
        poller.setApiClient(client.get());
        // An hour outlasts a test, so no poll disturbs the list or the request counts midway.
        poller.setPeriod(std::chrono::hours(1));
        notifier = std::make_unique<ConversationsNotifier>(
            *repository, poller, [] { return true; },
            std::chrono::hours(1));
        lock = std::make_unique<ChatLockService>(lockSettings, prompt, 1000);
        async::waitFor(lock->init());
    }
    ~HomeFixture()
    {
        // The notifier refers to the poller, so it goes first.
        notifier.reset();
        poller.stop();
        LocalDb::resetForTesting();
    }

    // Changes only what the service will answer; the notifier sees it at the next load or refresh.
    void answerList(const QJsonArray &list)
    {
        fake.overrideRoute("GET", QStringLiteral("/conversations"),
                           Override::json(200, FakeService::okBody(QJsonObject{{"conversations", list}})));
    }
    void load() { async::waitFor(notifier->load()); }
};

} // namespace nolu::test
