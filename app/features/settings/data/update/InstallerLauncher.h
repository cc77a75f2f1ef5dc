#pragma once

// Starts a verified installer. Windows: the file itself through the shell's
// "open" (ShellExecuteExW, so an installer that asks for elevation gets the
// prompt), with the path as one argument and no command shell in between.
// Linux: the desktop's default handler for the file (QDesktopServices).

#include <QString>

namespace nolu {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual bool start(const QString &path) = 0;
    // The fallback when start() fails: the file's default application.
    virtual bool openWithDefault(const QString &path) = 0;
};

class SystemInstallerLauncher : public InstallerLauncher {
public:
    bool start(const QString &path) override;
    bool openWithDefault(const QString &path) override;
};

} // namespace nolu
