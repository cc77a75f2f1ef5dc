#pragma once

// Starts a verified installer. Windows: the file itself through the shell's
// "open" (ShellExecuteExW, so an installer that asks for elevation gets the
// prompt), with the path as one argument and no command shell in between.
// Linux: the desktop's opener ("xdg-open") with the path as one argument;
// the hand-over counts only when the opener says it worked (exit code 0), so
// a desktop with no handler for the file is told apart from a start.

#include <QCoroTask>
#include <QString>

namespace nolu {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual QCoro::Task<bool> start(QString path) = 0;
    // The fallback when start() fails: the file's default application.
    virtual QCoro::Task<bool> openWithDefault(QString path) = 0;
};

class SystemInstallerLauncher : public InstallerLauncher {
public:
    // An opener still running after this long has handed the file over to
    // a program that runs in its foreground; it is left to finish.
    static inline const int kOpenerWaitMs = 10000;

    QCoro::Task<bool> start(QString path) override;
    QCoro::Task<bool> openWithDefault(QString path) override;
};

} // namespace nolu
