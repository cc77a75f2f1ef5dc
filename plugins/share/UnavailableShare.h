#pragma once

#include "engine/plugins/SharePlugin.h"

namespace nolu::plugins {

// No system share sheet on this desktop: nothing is ever shared.
class UnavailableShare : public engine::SharePlugin {
    Q_OBJECT
public:
    using SharePlugin::SharePlugin;
    bool isAvailable() const override { return false; }
    QCoro::Task<bool> shareText(QString, QString) override { co_return false; }
    QCoro::Task<bool> shareFiles(QStringList, QString) override { co_return false; }
};

} // namespace nolu::plugins
