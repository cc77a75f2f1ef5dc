#pragma once

// A signed-out app process (shared API client, sign-in holder and router from
// the container) talking to the fake service on loopback. Every log line is
// kept so a test can prove no secret reached one.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "features/auth/state/AuthNotifier.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace nolu::test {

inline QStringList &capturedLog()
{
    static QStringList log;
    return log;
}

inline void captureLogLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLog() << message;
}

// The first captured line containing any of `secrets`; empty when none does.
inline QString lineWithSecret(const QStringList &secrets)
{
    for (const QString &line : capturedLog())
        for (const QString &s : secrets)
            if (!s.isEmpty() && line.contains(s))
                return line;
    return {};
}

class SignInFixture {
public:
    SignInFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        router().go(QStringLiteral("/"));
    }
    ~SignInFixture() { env.reset(); }

    Router &router() { return routerProvider(); }
    AuthNotifier &auth() { return authProvider(); }
    ApiClient &api() { return apiClientProvider(); }

    // A request of another signed-in client of the service.
    QJsonObject postAs(const QString &token, const QString &path, const QJsonObject &body)
    {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(fake.baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(5000);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
};

} // namespace nolu::test
