#pragma once

#include "host/EngineLibrary.h"

namespace nolu::host {

// The engine library over our Qt Quick engine layer (engine/).
class QtEngineLibrary : public EngineLibrary {
public:
    std::unique_ptr<ViewControllerHandle> createViewController(int width, int height,
                                                               const engine::EngineProject &project) override;
    int dpiForMonitor(platform::Monitor monitor) override;
    void resyncOutputStreams() override;
};

} // namespace nolu::host
