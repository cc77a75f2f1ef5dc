/*
 * Hands an installer file to the operating system and reports whether it was taken. On Windows,
 * start() and openWithDefault() use different system calls; elsewhere both await runOpener(), so
 * there the fallback repeats the first attempt.
 */
#include "features/settings/data/update/InstallerLauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include "core/platform/XdgOpen.h"
#endif

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace nolu {

#ifndef Q_OS_WIN
namespace {
QCoro::Task<bool> runOpener(QString path)
{
    QCoro::Task<xdg::Outcome> opening = xdg::open(std::move(path), SystemInstallerLauncher::kOpenerWaitMs);
    const xdg::Outcome outcome = co_await std::move(opening);
    if (outcome != xdg::Outcome::Opened)
        qCWarning(lcUpdate) << "the desktop did not take the installer";
    co_return outcome == xdg::Outcome::Opened;
}
} // namespace
#endif

QCoro::Task<bool> SystemInstallerLauncher::start(QString path)
{
#ifdef Q_OS_WIN
    // info.lpFile only points into this string, so it has to live until ShellExecuteExW returns.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Makes the call complete its launch work before it returns, so the result does not depend on
    // this thread continuing to pump messages.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    co_return ShellExecuteExW(&info) != FALSE;
#else
    QCoro::Task<bool> opening = runOpener(std::move(path));
    co_return co_await std::move(opening);
#endif
}

QCoro::Task<bool> SystemInstallerLauncher::openWithDefault(QString path)
{
#ifdef Q_OS_WIN
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#else
    QCoro::Task<bool> opening = runOpener(std::move(path));
    co_return co_await std::move(opening);
#endif
}

} // namespace nolu
