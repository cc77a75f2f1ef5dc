/*
 * Wires a real API client, repository and notifier to a loopback server whose replies the test
 * scripts by method and path. A request travels from the notifier through the client to the
 * server's handler, which looks it up in a route table shared with the test. The notifier is
 * created at its first use, so stored state has to be prepared before that. Helpers build and read
 * the JSON bodies and run coroutines to their end.
 */
#pragma once

// A signed-out process talking to a scripted service on loopback, with a
// push-token source and a local-cache owner check the test can see.

#include "api/ApiTestEnv.h"
#include "api/LoopbackServer.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/notifications/PushTokenSource.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/state/AuthNotifier.h"

#include <QJsonDocument>

#include <memory>

namespace nolu::test {

class FakePushTokenSource : public PushTokenSource {
public:
    QCoro::Task<QString> getToken() override { co_return token; }
    QString token;
};

// The two fixed fields go in last, so they win over entries of the same name in the extra object.
inline QByteArray ok(const QJsonValue &data, const QJsonObject &extra = {})
{
    QJsonObject o = extra;
    o.insert(QStringLiteral("success"), true);
    o.insert(QStringLiteral("data"), data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QJsonObject userJson(const QString &id, const QString &name = QStringLiteral("Ada"))
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("display_name"), name}};
}

inline QJsonObject body(const RecordedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

class AuthFixture {
public:
    // The server is declared before the environment, so its origin is known when the environment
    // is built.
    AuthFixture() : env(server.origin())
    {
        server.setHandler([this](const RecordedRequest &r) {
            // The table is read at each request, so a test can change a reply midway. "GET" with
            // "/api/v1/users/me" becomes the key "GET /users/me".
            const auto it = routes.constFind(r.method + ' ' + r.path().mid(7)); // without "/api/v1"
            if (it != routes.constEnd())
                return *it;
            return ScriptedReply{404, R"({"success":false,"message":"no route"})"};
        });
        ApiClientOptions options;
        options.baseUrl = server.origin() + QStringLiteral("/api/v1");
        api = std::make_unique<ApiClient>(TokenStorage(), options);
        repository = std::make_unique<AuthRepository>(*api, TokenStorage());
    }

    // Built on demand, so a test can fill memory first (the start-up state).
    AuthNotifier &notifier()
    {
        if (!m_notifier) {
            m_notifier = std::make_unique<AuthNotifier>(*repository, TokenStorage(), *api, push);
            // Short limits keep the tests of a silent service quick; tests with slow replies pick
            // their delays around them.
            m_notifier->setTimeLimits(std::chrono::milliseconds(500), std::chrono::milliseconds(300));
            m_notifier->setCacheOwnerCheck([this](QString id) -> QCoro::Task<bool> {
                cacheOwners << id;
                co_return true;
            });
        }
        return *m_notifier;
    }
    // The notifier goes (as at quit) while the rest of the process stays.
    void dropNotifier() { m_notifier.reset(); }

    void route(const QByteArray &methodAndPath, ScriptedReply reply) { routes.insert(methodAndPath, reply); }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const
    {
        QList<RecordedRequest> out;
        for (const auto &r : server.requests())
            if (r.path() == "/api/v1" + path)
                out << r;
        return out;
    }

    LoopbackServer server;
    ApiTestEnv env;
    QHash<QByteArray, ScriptedReply> routes;
    FakePushTokenSource push;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthRepository> repository;
    QStringList cacheOwners;

private:
    // Declared last and so destroyed first, while the repository, client and push source it refers
    // to still exist.
    std::unique_ptr<AuthNotifier> m_notifier;
};

// Blocks the test but keeps the event loop turning, which the loopback server in this same process
// needs to answer.
template <typename T> T run(QCoro::Task<T> task)
{
    return nolu::async::waitFor(std::move(task));
}

} // namespace nolu::test
