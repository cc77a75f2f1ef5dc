#include "core/platform/AppLifecycle.h"

#include "core/di/Container.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace nolu {

void AppLifecycle::report(AppLifecycleState state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

QtAppLifecycle::QtAppLifecycle(QObject *parent) : AppLifecycle(parent)
{
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        report(fromQt(gui->applicationState()));
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { report(fromQt(s)); });
    }
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QtAppLifecycle::reportQuit);
}

void QtAppLifecycle::reportQuit()
{
    if (m_quitReported)
        return;
    m_quitReported = true;
    report(AppLifecycleState::Detached);
}

AppLifecycleState QtAppLifecycle::fromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::Paused;
    }
    return AppLifecycleState::Inactive;
}

AppLifecycle &appLifecycleProvider()
{
    return Container::instance().resolve<AppLifecycle>(
        []() -> std::unique_ptr<AppLifecycle> { return std::make_unique<QtAppLifecycle>(); });
}

} // namespace nolu
