#pragma once

// Clients of the real app module, each in a process of its own, scripted
// through its QML root: start, wait, evaluate.

#include "support/TestTime.h"
#include "engine/ViewController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <memory>

namespace nolu::test {

inline QVariant eval(engine::ViewController &c, const QString &js)
{
    auto *root = c.view()->rootObject();
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    if (e.hasError())
        qWarning() << "eval:" << e.error().toString();
    return v;
}

inline std::unique_ptr<engine::ViewController> startClient()
{
    engine::EngineProject project;
    project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
    auto c = std::make_unique<engine::ViewController>(900, 700, project);
    if (c->view())
        c->view()->show();
    return c;
}

inline QString writeConfig(const QString &dir, const QString &origin)
{
    // Each client has its own data and cache folders, as two machines would.
    QJsonObject config{{QStringLiteral("api_origin"), origin},
                       {QStringLiteral("app_data_dir"), dir + QStringLiteral("/data")},
                       {QStringLiteral("documents_dir"), dir + QStringLiteral("/documents")}};
    const QString path = dir + QStringLiteral("/config.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(config).toJson());
    return path;
}

inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > scaledMs(timeoutMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

inline const char *kOpenChat = "RootNavigator.currentPage && RootNavigator.currentPage.objectName === 'ChatScreen'";

// Starts this test's executable again as a client in a process of its own,
// with its own folders under `dir`; `args` tell its main() what to run.
inline void startClientProcess(QProcess &process, const QString &dir, const QString &origin, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOLU_CONFIG"), writeConfig(dir, origin));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), args);
}

// Signed in: the client's router has reached the home screen.
inline bool waitSignedIn(engine::ViewController &c, int timeoutMs = 60000)
{
    return waitUntil([&] { return eval(c, QStringLiteral("Router.location")).toString() == u"/home"; }, timeoutMs);
}

// Opens the chat `conversationId` with `peerId` (shown as `name`) as a tap
// on its row would; true once its screen is on top.
inline bool openChat(engine::ViewController &c, const QString &conversationId, const QString &name, const QString &peerId,
                     int timeoutMs = 10000)
{
    eval(c, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: '%2', otherUserId: '%3'})")
                .arg(conversationId, name, peerId));
    return waitUntil([&] { return eval(c, QString::fromLatin1(kOpenChat)).toBool(); }, timeoutMs);
}

} // namespace nolu::test
