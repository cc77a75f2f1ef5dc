#pragma once

#include "engine/plugins/UrlLauncherPlugin.h"

#include <QList>

namespace nolu::test {

// Says yes to the addresses in `launchable` and records what was opened.
class FakeUrlLauncher : public nolu::engine::UrlLauncherPlugin {
    Q_OBJECT
public:
    using UrlLauncherPlugin::UrlLauncherPlugin;
    QCoro::Task<bool> canLaunch(QUrl url) override
    {
        asked << url;
        co_return launchable.contains(url);
    }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        co_return launchable.contains(url);
    }
    QList<QUrl> launchable;
    QList<QUrl> asked;
    QList<QUrl> launched;
};

} // namespace nolu::test
