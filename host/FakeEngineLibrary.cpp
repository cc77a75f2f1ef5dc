/*
 * An engine library with no engine behind it, for driving the host's window code in tests.
 * createViewController hands out one object that serves as both view controller and engine handle,
 * and it writes what happens to it back into the library's public fields. The library keeps a
 * plain pointer to that controller, set on construction and cleared on destruction, so drawFrame
 * can reach it while the caller owns it. The library must therefore outlive the controllers it
 * creates.
 */
#include "host/FakeEngineLibrary.h"

#include "engine/PluginRegistry.h"

namespace nolu::host {

using namespace platform;

class FakeViewController : public ViewControllerHandle, public EngineHandle {
public:
    explicit FakeViewController(FakeEngineLibrary &library) : m_library(library) { m_library.m_controller = this; }
    ~FakeViewController() override
    {
        m_library.log.push_back("ReleaseController");
        m_library.m_controller = nullptr;
    }

    // The failure flags are read at each call, not at creation, so a test can also make the engine
    // vanish from a controller that already exists.
    EngineHandle *engine() override { return m_library.failEngine ? nullptr : this; }
    bool hasView() const override { return !m_library.failView; }
    Hwnd viewNativeWindow() const override { return FakeEngineLibrary::viewWindow(); }
    void forceRedraw() override
    {
        m_library.log.push_back("ForceRedraw");
        ++m_library.redraws;
    }
    std::optional<LResult> handleTopLevelWindowProc(Hwnd, UInt message, WParam, LParam) override
    {
        m_library.offered.push_back(message);
        if (m_library.handledMessage && m_library.handledMessage->first == message)
            return m_library.handledMessage->second;
        return std::nullopt;
    }

    void setNextFrameCallback(std::function<void()> callback) override
    {
        m_library.log.push_back("SetNextFrameCallback");
        m_nextFrame = std::move(callback);
    }
    void reloadSystemFonts() override { ++m_library.fontReloads; }
    std::unique_ptr<engine::PluginRegistrar> pluginRegistrar(const QString &name) override
    {
        m_library.registrarLookups.append(name);
        if (m_library.registrarsMissing.contains(name))
            return nullptr;
        return std::make_unique<engine::PluginRegistrar>(nullptr, name);
    }

    bool drawFrame()
    {
        // The callback is taken out before it runs, which makes it fire at most once. One that
        // sets a new callback while running leaves that one pending for the next drawFrame instead
        // of having it wiped afterwards.
        auto callback = std::move(m_nextFrame);
        m_nextFrame = nullptr;
        if (!callback)
            return false;
        callback();
        return true;
    }

private:
    FakeEngineLibrary &m_library;
    std::function<void()> m_nextFrame;
};

// Without a shared log the reference binds to ownLog, which is declared first and so already
// exists. A shared log must outlive the library and its controllers, as they append to it
// directly.
FakeEngineLibrary::FakeEngineLibrary(std::vector<std::string> *sharedLog) : log(sharedLog ? *sharedLog : ownLog) {}

FakeEngineLibrary::~FakeEngineLibrary() = default;

bool FakeEngineLibrary::drawFrame()
{
    return m_controller && m_controller->drawFrame();
}

std::unique_ptr<ViewControllerHandle> FakeEngineLibrary::createViewController(int width, int height,
                                                                              const engine::EngineProject &p)
{
    log.push_back("CreateViewController");
    ++controllersCreated;
    controllerSize = Size{width, height};
    project = p;
    return std::make_unique<FakeViewController>(*this);
}

int FakeEngineLibrary::dpiForMonitor(Monitor)
{
    return dpi;
}

void FakeEngineLibrary::resyncOutputStreams()
{
    log.push_back("ResyncOutputStreams");
}

} // namespace nolu::host
