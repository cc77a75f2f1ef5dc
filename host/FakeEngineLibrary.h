#pragma once

#include "host/EngineLibrary.h"

#include <QSet>
#include <QStringList>
#include <string>
#include <vector>

namespace nolu::host {

// An engine library for tests: scripted DPI and failures, a view controller
// whose first frame the test draws with drawFrame(), and a record of what
// the host asked of it.
class FakeEngineLibrary : public EngineLibrary {
public:
    explicit FakeEngineLibrary(std::vector<std::string> *sharedLog = nullptr);
    ~FakeEngineLibrary() override;

    // Scripted.
    int dpi = 96;
    bool failEngine = false;
    bool failView = false;
    QSet<QString> registrarsMissing;
    // A message the view controller handles, with its result.
    std::optional<std::pair<platform::UInt, platform::LResult>> handledMessage;

    // Recorded.
    std::vector<std::string> ownLog;
    std::vector<std::string> &log;
    int controllersCreated = 0;
    platform::Size controllerSize;
    engine::EngineProject project;
    QStringList registrarLookups;
    int fontReloads = 0;
    int redraws = 0;
    std::vector<platform::UInt> offered;
    bool controllerAlive() const { return m_controller != nullptr; }

    static platform::Hwnd viewWindow() { return reinterpret_cast<platform::Hwnd>(std::uintptr_t(0x7E57)); }
    // Draws a frame: runs the pending next-frame callback, if any.
    bool drawFrame();

    std::unique_ptr<ViewControllerHandle> createViewController(int width, int height,
                                                               const engine::EngineProject &project) override;
    int dpiForMonitor(platform::Monitor monitor) override;
    void resyncOutputStreams() override;

private:
    friend class FakeViewController;
    class FakeViewController *m_controller = nullptr;
};

} // namespace nolu::host
