#include "app/NoluApp.h"

#include "core/router/RootNavigator.h"
#include "core/router/Router.h"

#include <QQuickWindow>

namespace nolu {

NoluApp::NoluApp(QQuickItem *parent) : QQuickItem(parent) {}

NoluApp::~NoluApp()
{
    QObject::disconnect(m_frame);
}

void NoluApp::componentComplete()
{
    QQuickItem::componentComplete();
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
    m_frame = connect(w, &QQuickWindow::frameSwapped, this, [this] {
        QObject::disconnect(m_frame);
        m_firstFrameSeen = true;
        if (m_state)
            m_state->onFirstFrame(rootNavigatorKey());
    }, Qt::QueuedConnection);
}

} // namespace nolu
