#pragma once

#include "engine/plugins/UrlLauncherPlugin.h"

namespace nolu::plugins {

// Hands web and mail addresses to the desktop (QDesktopServices). Other
// schemes (file, custom ones) are refused: they could start programs.
class DesktopUrlLauncher : public engine::UrlLauncherPlugin {
    Q_OBJECT
public:
    using UrlLauncherPlugin::UrlLauncherPlugin;

    static bool isLaunchable(const QUrl &url);

    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url) override;
};

} // namespace nolu::plugins
