#include "app/NoluApp.h"

#include "core/api/ApiClient.h"
#include "core/router/RootNavigator.h"
#include "core/router/Router.h"
#include "core/services/EventPollingService.h"

#include <QQuickWindow>

namespace nolu {

namespace {
// Process-wide services that take their collaborators by setter get the
// shared ones here, before the shell can start them; a collaborator a test
// attached first is kept.
void wireProcessServices()
{
    auto &events = EventPollingService::instance();
    if (!events.apiClient())
        events.setApiClient(&apiClientProvider());
}
} // namespace

NoluApp::NoluApp(QQuickItem *parent) : QQuickItem(parent) {}

NoluApp::~NoluApp()
{
    QObject::disconnect(m_frame);
}

void NoluApp::componentComplete()
{
    QQuickItem::componentComplete();
    wireProcessServices();
    m_state = std::make_unique<NoluAppState>(routerProvider(), authStatusProvider(), shellServicesProvider(),
                                             settingsAccessProvider());
    m_state->initState();
    m_state->build();
    watchFirstFrame();
}

void NoluApp::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        watchFirstFrame();
}

void NoluApp::watchFirstFrame()
{
    auto *w = window();
    if (!w || !m_state || m_firstFrameSeen || m_frame)
        return;
    m_frame = connect(
        w, &QQuickWindow::frameSwapped, this, [this] {
            QObject::disconnect(m_frame);
            m_firstFrameSeen = true;
            if (m_state)
                m_state->onFirstFrame(rootNavigatorKey());
        },
        Qt::QueuedConnection);
}

} // namespace nolu
