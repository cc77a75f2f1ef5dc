#include "core/platform/media/LinuxFileOpener.h"

#include "core/di/Container.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace nolu {

namespace {
OpenResult openNow(const QString &path)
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
            return {false, QStringLiteral("no application is registered for %1").arg(mime)};
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(500);
        }
    }
    if (!QProcess::startDetached(opener, {path}))
        return {false, QStringLiteral("xdg-open could not be started")};
    return {true, {}};
}
} // namespace

QCoro::Task<OpenResult> LinuxFileOpener::open(QString path)
{
    co_return openNow(path);
}

FileOpener &fileOpenerProvider()
{
    return Container::instance().resolve<FileOpener>([] { return std::make_unique<LinuxFileOpener>(); });
}

} // namespace nolu
