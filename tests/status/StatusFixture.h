/*
 * Points the process-wide pieces that status code uses at one test's own objects: the stored
 * token, the media token sources, the cache folder, the status dependencies and the engine
 * plugins. The constructor does this in one go, and the destructor takes back the plugins and
 * dependencies. Two fixtures alive at once would overwrite each other's setup. Tests seed data
 * with addMedia() and addStatus(), the id from the first being passed to the second.
 */
#pragma once

// A signed-in user against the fake service, with statuses seeded by hand, a
// file dialog that answers with prepared files, a fake video player and a
// progress ticker moved by the test.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/MediaCacheService.h"
#include "core/storage/TokenStorage.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "features/status/ui/ProgressTicker.h"
#include "features/status/ui/StatusDeps.h"
#include "support/fakes/FakeFileSelector.h"
#include "support/fakes/FakeVideoPlayer.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace nolu::test {

// Lambdas in `deps` and the plugin registry point into this object, so it must stay where it was
// built. Members are destroyed from the bottom up, which ends the client and environment before
// the service they talk to.
struct StatusFixture {
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<ApiClient> client;
    QTemporaryDir files;
    FakeFileSelector selector;
    FakeVideoPlayer video;
    Account me, ravi, meera;
    // The ticker belongs to the parent passed to makeTicker. This is the latest one made, and it
    // turns null when that parent deletes it.
    QPointer<ManualTicker> ticker;
    StatusDeps deps;

    StatusFixture()
    {
        // A constructor has no result to return, so a failed start ends the run.
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        me = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha Verma")});
        ravi = fake.addUser({.username = QStringLiteral("ravi"), .displayName = QStringLiteral("Ravi Kumar")});
        meera = fake.addUser({.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera Iyer")});
        async::waitFor(TokenStorage().saveToken(me.token));
        const QString token = me.token;
        // The destructor does not reset these sources, so they hold their own copy of the token
        // instead of a pointer to the fixture.
        MediaToken::instance().setSources([token] { return token; },
                                          [token]() -> QCoro::Task<QString> { co_return token; });
        MediaCacheService::instance().setBaseDir(files.filePath(QStringLiteral("cache")));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        client = std::make_unique<ApiClient>(TokenStorage(), options);
        deps.api = [this]() -> ApiClient & { return *client; };
        deps.currentUser = [this] {
            UserModel u;
            u.id = me.id;
            u.displayName = QStringLiteral("Asha Verma");
            return std::optional<UserModel>(u);
        };
        deps.makeTicker = [this](QObject *parent) -> ProgressTicker * {
            auto *t = new ManualTicker(parent);
            ticker = t;
            return t;
        };
        // Assigned as a copy: a test that changes `deps` afterwards must assign it here again.
        StatusDeps::current() = deps;
        auto &registry = engine::PluginRegistry::instance();
        registry.registerPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName), &selector);
        registry.registerPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName), &video);
        // The toast host is shared by the process; a message left by an earlier test could be
        // mistaken for this one's.
        snackBarHostProvider().hideCurrent();
    }
    ~StatusFixture()
    {
        auto &registry = engine::PluginRegistry::instance();
        // The registry was given the addresses of `selector` and `video`, so they are taken out
        // before those members are destroyed.
        registry.unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        registry.unregisterPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName));
        StatusDeps::current() = StatusDeps::system();
        snackBarHostProvider().hideCurrent();
    }

    // A status of `userId`, `minutesAgo` old; gives its id.
    QString addStatus(const QString &userId, const QString &text, int minutesAgo = 5, const QString &mediaId = {},
                      const QString &mediaType = {})
    {
        FakeStatus st;
        st.id = fake::newId();
        st.userId = userId;
        st.textContent = text;
        st.bgColor = QStringLiteral("[\"#b71c1c\",\"#d81b60\"]");
        st.mediaId = mediaId;
        st.mediaType = mediaType;
        // UTC in whole seconds: 5 minutes ago is addSecs(-300). Statuses added with the same age
        // in the same second get equal times.
        st.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString(Qt::ISODate);
        fake.state().statuses.append(st);
        return st.id;
    }
    QString addMedia(const QString &fileName, const QByteArray &bytes, const QString &kind)
    {
        // The blob is owned by `me`, even if the status using it is another user's.
        MediaBlob blob{fake::newId(), me.id, fileName, QStringLiteral("application/octet-stream"), kind, bytes};
        fake.state().media.insert(blob.id, blob);
        return blob.id;
    }
    QString file(const QString &name, const QByteArray &bytes = QByteArray(512, 'x'))
    {
        const QString path = files.filePath(name);
        QFile f(path);
        // Writing replaces an earlier file of that name. A short write ends the run, so a test
        // never works on a partial file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the test file");
        return path;
    }
};

} // namespace nolu::test
