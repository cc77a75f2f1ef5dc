#pragma once

#include "engine/plugins/ConnectivityPlugin.h"

#include <QNetworkInterface>
#include <QTimer>

class QNetworkInformation;

namespace nolu::plugins {

// Connectivity from Qt's network information backend when one works here;
// otherwise from the interfaces that are up, polled only while someone
// listens for changes.
class NetworkConnectivity : public engine::ConnectivityPlugin {
    Q_OBJECT
public:
    struct InterfaceState {
        QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
        bool up = false;
        bool loopback = false;
        bool pointToPoint = false;
        bool hasAddress = false;
    };

    explicit NetworkConnectivity(QObject *parent = nullptr);

    static QList<ConnectionType> fromInterfaces(const QList<InterfaceState> &interfaces);

    // Fallback poll period while change listeners exist.
    void setPollInterval(int ms) { m_poll.setInterval(ms); }
    // Tests can pin the fallback path and feed it interfaces.
    void setUseSystemBackend(bool use) { m_useBackend = use; }
    void setInterfaceSource(std::function<QList<InterfaceState>()> source) { m_source = std::move(source); }

    QCoro::Task<QList<ConnectionType>> checkConnectivity() override;

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    QNetworkInformation *backend();
    QList<ConnectionType> current();
    void publishIfChanged();
    static QList<InterfaceState> systemInterfaces();

    QTimer m_poll;
    bool m_useBackend = true;
    bool m_backendTried = false;
    QList<ConnectionType> m_last;
    std::function<QList<InterfaceState>()> m_source;
};

} // namespace nolu::plugins
