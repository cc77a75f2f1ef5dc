#pragma once

// Shows the router's current page in a window as the app does, collects the
// QML warnings about the app's components, and saves screenshots on request.

#include "core/ui/images/QrImageProvider.h"
#include "support/QmlWarningLog.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace nolu::test {

// A warning about our QML: one naming an app file, and those the engine
// writes without a file ("QQmlComponent: Component is not ready", a binding
// loop, a TypeError or ReferenceError of a binding).
inline bool isQmlProblem(const QString &message)
{
    static const char *const marks[] = {"qrc:/Nolu/App/", "QQmlComponent:", "Binding loop detected", "TypeError",
                                        "ReferenceError"};
    for (const char *mark : marks)
        if (message.contains(QLatin1String(mark)))
            return true;
    return false;
}

class QmlProblemWatch : public WarningWatch<isQmlProblem> {
public:
    static QStringList &problems() { return warnings(); }
};

// The app's QML modules and image providers, as the shell sets them up.
inline void prepareQmlEngine(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QrImageProvider::install(engine);
}

// A window of `size` with the themed background, `content` (QML of
// Nolu.App) and the snack-bar host; empty with `error` set when the QML does
// not load. `url` names the QML for its relative imports and messages;
// `initial` sets properties of the root as it is created.
inline std::unique_ptr<QQuickView> showThemedWindow(const QByteArray &content, QString &error, QSize size = {1280, 720},
                                                    const QUrl &url = {}, const QVariantMap &initial = {})
{
    auto view = std::make_unique<QQuickView>();
    prepareQmlEngine(view->engine());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    // Kept with the view: components created later (list headers) need it alive.
    auto *component = new QQmlComponent(view->engine(), view.get());
    component->setData("import QtQuick\nimport Nolu.App\nItem {\n Rectangle { anchors.fill: parent; color: NoluTheme.tBg }\n "
                           + content + "\n SnackBarHostView {}\n}\n",
                       url);
    auto *root = qobject_cast<QQuickItem *>(component->createWithInitialProperties(initial, view->engine()->rootContext()));
    if (!root) {
        error = component->errorString();
        return nullptr;
    }
    view->setContent(QUrl(), component, root);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        error = QStringLiteral("window not exposed");
        return nullptr;
    }
    return view;
}

// The app's window: the router's view of 1280x720.
inline std::unique_ptr<QQuickView> showRouterWindow(QString &error)
{
    return showThemedWindow("RouterView { objectName: \"routerView\"; anchors.fill: parent }", error);
}

// Saves the window as <NOLU_SCREENSHOT_DIR>/<name>-<theme>.png once the
// page's transitions have settled; does nothing without that variable.
inline bool saveScreenshot(QQuickView &view, const QString &name, const QString &theme, int settleMs)
{
    QTest::qWait(settleMs);
    const QString dir = qEnvironmentVariable("NOLU_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    return view.grabWindow().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + theme + QStringLiteral(".png"));
}

} // namespace nolu::test
