#pragma once

#include "engine/plugins/SharePlugin.h"

namespace nolu::plugins {

// This desktop has no system share sheet: a text is put on the clipboard,
// and reported shared only when the clipboard holds it afterwards. Files are
// never shared.
class ClipboardShare : public engine::SharePlugin {
    Q_OBJECT
public:
    using SharePlugin::SharePlugin;
    bool isAvailable() const override;
    QCoro::Task<bool> shareText(QString text, QString subject) override;
    QCoro::Task<bool> shareFiles(QStringList, QString) override { co_return false; }
    bool copiesToClipboard() const override { return true; }
};

} // namespace nolu::plugins
