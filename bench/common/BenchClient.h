#pragma once

// The chat benchmarks' clients: the app module in its view as the host runs
// it (NOLU_APP_MODULE), scripted through expressions on its root item.

#include "engine/ViewController.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace nolu::bench {

inline const QString kPage = QStringLiteral("RootNavigator.currentPage");
inline const QString kRows = kPage + QStringLiteral(".controller.rows");
inline const QString kListView = kPage + QStringLiteral(".messageList.view");

// The value of `js` on the root item; invalid where it fails.
inline QVariant eval(engine::ViewController &c, const QString &js)
{
    auto *root = c.view()->rootObject();
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    return e.hasError() ? QVariant() : v;
}

// The app module's view, shown at 1280x720; null where it did not load.
inline std::unique_ptr<engine::ViewController> showAppView()
{
    engine::EngineProject project;
    project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
    auto c = std::make_unique<engine::ViewController>(1280, 720, project);
    if (!c->view() || !c->view()->rootObject())
        return nullptr;
    c->view()->show();
    return c;
}

inline void openChat(engine::ViewController &c, const QString &conv)
{
    eval(c, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben'})").arg(conv));
}

// Whether the open chat shows rows and its last one is `newest`.
inline bool showsNewest(engine::ViewController &c, const QString &newest)
{
    const int n = eval(c, kRows + QStringLiteral(".count")).toInt();
    return n > 0 && eval(c, kPage + QStringLiteral(".messageList.visible")).toBool()
           && eval(c, kRows + QStringLiteral(".rowAt(%1).messageId").arg(n - 1)).toString() == newest;
}

// One scroll step towards the chat's oldest message.
inline void scrollUp(engine::ViewController &c)
{
    eval(c, kListView + QStringLiteral(".contentY = Math.max(%1.originY - %1.topMargin, %1.contentY - 600)").arg(kListView));
}

// Keeps frames coming, since a frame that was not drawn (nothing changed)
// would end a script driven by frameSwapped; and, for a run that does not end
// within three minutes, writes "<tag> stuck ..." with where it stopped and
// exits with 5.
inline void keepRunning(QCoreApplication &app, engine::ViewController &c, const char *tag,
                        const std::function<int()> &step)
{
    auto *pump = new QTimer(&app);
    QObject::connect(pump, &QTimer::timeout, &app, [&c] { c.view()->update(); });
    pump->start(16);
    QTimer::singleShot(180000, &app, [&c, tag, step] {
        std::fprintf(stderr, "%s stuck step=%d location=%s rows=%d top=%d more=%d\n", tag, step(),
                     qPrintable(eval(c, QStringLiteral("Router.location")).toString()),
                     eval(c, kRows + QStringLiteral(".count")).toInt(),
                     eval(c, kListView + QStringLiteral(".atYBeginning")).toBool(),
                     eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool());
        QCoreApplication::exit(5);
    });
}

} // namespace nolu::bench
