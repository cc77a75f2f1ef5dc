// The fake service for the home benchmarks: one signed-in user with N
// conversations, the user's sign-in and conversation cache already stored in
// a data folder, and config.json pointing the app at both. Serves until killed.
//
//   nolu_home_bench_service --config <out/data/config.json> --data <dir> [--count 200]
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

using nolu::test::FakeConversation;
using nolu::test::FakeMessage;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("config.json to write"), QStringLiteral("file"));
    QCommandLineOption data(QStringLiteral("data"), QStringLiteral("the app's data folder"), QStringLiteral("dir"));
    QCommandLineOption count(QStringLiteral("count"), QStringLiteral("conversations"), QStringLiteral("n"), QStringLiteral("200"));
    p.addOptions({config, data, count});
    p.process(app);

    nolu::test::FakeService fake;
    if (!fake.start())
        return 1;
    const auto me = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha Verma")});
    const int n = p.value(count).toInt();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < n; ++i) {
        const auto peer = fake.addUser({.username = QStringLiteral("peer%1").arg(i),
                                        .displayName = QStringLiteral("Peer %1").arg(i)});
        const QString id = QStringLiteral("conv-%1").arg(i);
        fake.state().conversations.insert(id, FakeConversation{.id = id,
                                                               .type = QStringLiteral("private"),
                                                               .members = {me.id, peer.id},
                                                               .createdBy = me.id});
        FakeMessage m;
        m.id = id + QStringLiteral("-m");
        m.conversationId = id;
        m.senderId = peer.id;
        m.type = QStringLiteral("text");
        m.content = QStringLiteral("Message number %1").arg(i);
        m.status = QStringLiteral("read");
        m.createdAt = now.addSecs(-60 * i).toString(Qt::ISODate);
        fake.state().messages.append(m);
    }

    nolu::AppConfig cfg;
    cfg.apiOrigin = fake.origin();
    cfg.appDataDir = p.value(data);
    QDir().mkpath(cfg.appDataDir);
    nolu::AppConfig::setCurrent(cfg);
    nolu::UserModel user;
    user.id = me.id;
    user.displayName = QStringLiteral("Asha Verma");
    user.username = QStringLiteral("asha");
    nolu::async::waitFor(nolu::authProvider().setSession(me.token, user));
    nolu::async::waitFor(nolu::conversationRepositoryProvider().getConversations());
    // The app opens the cache itself: a box left open here would be locked
    // against it, and the app would start from the service alone.
    nolu::LocalDb::resetForTesting();

    QJsonObject json = fake.appConfigJson();
    json.insert(QStringLiteral("app_data_dir"), cfg.appDataDir);
    QSaveFile out(p.value(config));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(json).toJson());
    if (!out.commit())
        return 1;
    std::printf("ready %d\n", n);
    std::fflush(stdout);
    return app.exec();
}
