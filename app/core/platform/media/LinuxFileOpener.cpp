#include "core/platform/media/LinuxFileOpener.h"

#include "core/di/Container.h"
#include "core/platform/XdgOpen.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace nolu {

namespace {
// Whether the file can be handed over at all, before it is.
OpenResult checkFirst(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {false, QStringLiteral("The file does not exist")};
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return {false, QStringLiteral("No program for opening files is installed (xdg-open)")};

    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!query.isEmpty()) {
        // A short synchronous question; xdg-mime answers from local files.
        QProcess process;
        process.start(query, {QStringLiteral("query"), QStringLiteral("default"), mime});
        if (process.waitForFinished(3000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            && QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().isEmpty())
            return {false, kNoApplication};
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(500);
        }
    }
    return {true, {}};
}
} // namespace

QCoro::Task<OpenResult> LinuxFileOpener::open(QString path)
{
    const OpenResult checked = checkFirst(path);
    if (!checked.ok)
        co_return checked;
    QCoro::Task<xdg::Outcome> opening = xdg::open(path);
    const xdg::Outcome outcome = co_await std::move(opening);
    switch (outcome) {
    case xdg::Outcome::Opened:
        co_return OpenResult{true, {}};
    case xdg::Outcome::NoOpener:
        co_return OpenResult{false, QStringLiteral("xdg-open could not be started")};
    case xdg::Outcome::NotHandled:
        break;
    }
    co_return OpenResult{false, kNoApplication};
}

FileOpener &fileOpenerProvider()
{
    return Container::instance().resolve<FileOpener>([] { return std::make_unique<LinuxFileOpener>(); });
}

} // namespace nolu
