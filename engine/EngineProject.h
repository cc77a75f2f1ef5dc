#pragma once

#include <QString>
#include <string>
#include <vector>

namespace nolu::engine {

// What the host hands the engine: where the assets, the ICU data and the
// application module are, and the command-line arguments for the module.
struct EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString aotLibraryPath;
    std::vector<std::string> entrypointArguments;

    // Builds the project from a data folder laid out beside the host program.
    static EngineProject fromDataFolder(const QString &dataFolder);
};

} // namespace nolu::engine
