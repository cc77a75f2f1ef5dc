/*
 * Reports how the machine is connected, from Qt's network information backend when it knows the
 * reachability and from the list of network interfaces otherwise. Both backend signals and the
 * poll timer lead to publishIfChanged, which compares the present state with m_last and signals
 * only a difference. The timer runs only while someone listens to connectivityChanged, which
 * connectNotify and disconnectNotify keep track of.
 */
#include "plugins/connectivity/NetworkConnectivity.h"

#include <QMetaMethod>
#include <QNetworkInformation>

namespace nolu::plugins {

using ConnectionType = engine::ConnectivityPlugin::ConnectionType;

NetworkConnectivity::NetworkConnectivity(QObject *parent) : ConnectivityPlugin(parent)
{
    // Only the interval of five seconds is set here; connectNotify starts the timer when it is
    // needed.
    m_poll.setInterval(5000);
    connect(&m_poll, &QTimer::timeout, this, &NetworkConnectivity::publishIfChanged);
}

// Maps interfaces to connection types without repeats, in the order they are first met. Ethernet
// with an address, Wi-Fi without one and the loopback give just Ethernet. The result is never
// empty: when nothing counts, it holds None.
QList<ConnectionType> NetworkConnectivity::fromInterfaces(const QList<InterfaceState> &interfaces)
{
    QList<ConnectionType> types;
    auto add = [&types](ConnectionType t) {
        if (!types.contains(t))
            types.append(t);
    };
    for (const auto &i : interfaces) {
        // An interface without an address carries no traffic for applications, even when it is up.
        if (!i.up || i.loopback || !i.hasAddress)
            continue;
        switch (i.type) {
        case QNetworkInterface::Ethernet:
            add(ConnectionType::Ethernet);
            break;
        case QNetworkInterface::Wifi:
            add(ConnectionType::Wifi);
            break;
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee802154:
        case QNetworkInterface::SixLoWPAN:
        case QNetworkInterface::Ieee80216:
            add(ConnectionType::Mobile);
            break;
        case QNetworkInterface::Ieee1394:
            add(ConnectionType::Other);
            break;
        case QNetworkInterface::Virtual:
        case QNetworkInterface::Ppp:
            // Tunnels usually show up as point-to-point links, so these count as a VPN; a virtual
            // bridge, for one, becomes Other.
            add(i.pointToPoint ? ConnectionType::Vpn : ConnectionType::Other);
            break;
        default:
            add(i.pointToPoint ? ConnectionType::Vpn : ConnectionType::Other);
            break;
        }
    }
    if (types.isEmpty())
        types.append(ConnectionType::None);
    return types;
}

QList<NetworkConnectivity::InterfaceState> NetworkConnectivity::systemInterfaces()
{
    QList<InterfaceState> states;
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        InterfaceState s;
        s.type = iface.type();
        // Both flags are needed: an Ethernet port can be enabled, and so up, while no cable is
        // plugged in.
        s.up = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        s.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        s.pointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
        s.hasAddress = !iface.addressEntries().isEmpty();
        states.append(s);
    }
    return states;
}

// Returns the backend, or null when it is switched off or none could be loaded. Loading is tried
// once, failure included, so the signals are connected a single time.
QNetworkInformation *NetworkConnectivity::backend()
{
    if (!m_useBackend)
        return nullptr;
    if (!m_backendTried) {
        // Loaded on first use: the backend talks to the system at load time.
        m_backendTried = true;
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            auto *info = QNetworkInformation::instance();
            connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkConnectivity::publishIfChanged);
            connect(info, &QNetworkInformation::transportMediumChanged, this,
                    &NetworkConnectivity::publishIfChanged);
        }
    }
    return QNetworkInformation::instance();
}

QList<ConnectionType> NetworkConnectivity::current()
{
    // An Unknown reachability means the backend cannot tell, so the interfaces decide instead.
    if (auto *info = backend(); info && info->reachability() != QNetworkInformation::Reachability::Unknown) {
        if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return {ConnectionType::None};
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return {ConnectionType::Ethernet};
        case QNetworkInformation::TransportMedium::Cellular:
            return {ConnectionType::Mobile};
        case QNetworkInformation::TransportMedium::WiFi:
            return {ConnectionType::Wifi};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return {ConnectionType::Bluetooth};
        // Connected over a medium that is unknown or not listed above.
        default:
            return {ConnectionType::Other};
        }
    }
    // A set m_source replaces the system's interfaces. This way can give several types at once,
    // while the backend gives exactly one.
    return fromInterfaces(m_source ? m_source() : systemInterfaces());
}

QCoro::Task<QList<ConnectionType>> NetworkConnectivity::checkConnectivity()
{
    // The answer becomes the state that later changes are measured against.
    m_last = current();
    // A copy: GCC 12 moves from a member named in co_return.
    co_return QList<ConnectionType>(m_last);
}

void NetworkConnectivity::publishIfChanged()
{
    const auto now = current();
    // The backend can send two signals for one change, and the poll fires regardless of changes;
    // this test keeps repeats from the listeners. The lists are compared in order.
    if (now == m_last)
        return;
    m_last = now;
    emit connectivityChanged(now);
}

void NetworkConnectivity::connectNotify(const QMetaMethod &signal)
{
    if (signal != QMetaMethod::fromSignal(&ConnectivityPlugin::connectivityChanged))
        return;
    // An empty list means that no state was read yet, since current always returns at least one
    // entry. Without this first reading, the next poll would announce an unchanged state as new.
    if (m_last.isEmpty())
        m_last = current();
    // The backend signals changes itself; interfaces have to be polled.
    const bool backendWorks =
        backend() && QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Unknown;
    if (!backendWorks && !m_poll.isActive())
        m_poll.start();
}

void NetworkConnectivity::disconnectNotify(const QMetaMethod &signal)
{
    // Qt passes an invalid signal when everything is disconnected at once, and that has to be
    // handled like the loss of a listener.
    if (signal.isValid() && signal != QMetaMethod::fromSignal(&ConnectivityPlugin::connectivityChanged))
        return;
    // Other listeners may remain, and they still need the poll.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ConnectivityPlugin::connectivityChanged)))
        m_poll.stop();
}

} // namespace nolu::plugins
