#pragma once

#include "engine/plugins/UrlLauncherPlugin.h"

namespace nolu::test {

// Records the addresses it was asked to open and answers `result`.
class FakeUrlLauncher : public engine::UrlLauncherPlugin {
    Q_OBJECT
public:
    QList<QUrl> launched;
    bool result = true;

    QCoro::Task<bool> canLaunch(QUrl) override { co_return result; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        co_return result;
    }
};

} // namespace nolu::test
