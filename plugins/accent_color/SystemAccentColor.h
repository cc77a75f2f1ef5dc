#pragma once

#include "engine/plugins/AccentColorPlugin.h"

namespace nolu::plugins {

// Qt 6.4 exposes no accent colour of the system, so there is none to report.
class SystemAccentColor : public engine::AccentColorPlugin {
    Q_OBJECT
public:
    using AccentColorPlugin::AccentColorPlugin;
    std::optional<QColor> accentColor() const override { return std::nullopt; }
};

} // namespace nolu::plugins
