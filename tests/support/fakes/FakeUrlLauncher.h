#pragma once

#include "engine/plugins/UrlLauncherPlugin.h"

#include <QList>

namespace nolu::test {

// Records what it was asked and opened. An address in `launchable` opens;
// any other answers `result`.
class FakeUrlLauncher : public nolu::engine::UrlLauncherPlugin {
    Q_OBJECT
public:
    using UrlLauncherPlugin::UrlLauncherPlugin;
    QCoro::Task<bool> canLaunch(QUrl url) override
    {
        asked << url;
        co_return answer(url);
    }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        co_return answer(url);
    }
    bool answer(const QUrl &url) const { return launchable.contains(url) || result; }

    bool result = true;
    QList<QUrl> launchable;
    QList<QUrl> asked;
    QList<QUrl> launched;
};

} // namespace nolu::test
