#include "core/platform/XdgOpen.h"

#include <QCoroProcess>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>

Q_LOGGING_CATEGORY(lcXdgOpen, "nolu.xdgopen")

namespace nolu::xdg {

QCoro::Task<Outcome> open(QString path, int waitMs)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        co_return Outcome::NoOpener;
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({QDir::toNativeSeparators(path)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    // Hoisted: a temporary with a destructor inside co_await is unsafe on GCC 12.
    auto watched = qCoro(process);
    QCoro::Task<bool> starting = watched.waitForStarted();
    const bool started = co_await std::move(starting);
    if (!started) {
        qCWarning(lcXdgOpen) << "xdg-open did not start:" << process->errorString();
        process->deleteLater();
        co_return Outcome::NoOpener;
    }
    QCoro::Task<bool> finishing = watched.waitForFinished(std::chrono::milliseconds(waitMs));
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        // Deleting it would kill what it started; it ends on its own.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return Outcome::Opened;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!ok)
        qCInfo(lcXdgOpen) << "xdg-open found nothing to open the file with, exit code" << process->exitCode();
    process->deleteLater();
    co_return ok ? Outcome::Opened : Outcome::NotHandled;
}

} // namespace nolu::xdg
