#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace nolu::engine {

// Network connectivity: which kinds of connection are up, and when that changes.
class ConnectivityPlugin : public QObject {
    Q_OBJECT
public:
    enum class ConnectionType {
        None,
        Wifi,
        Ethernet,
        Mobile,
        Bluetooth,
        Vpn,
        Other
    };
    Q_ENUM(ConnectionType)

    using QObject::QObject;
    static constexpr const char *kRegistrationName = "connectivity";

    // Never empty: {None} when nothing is connected.
    virtual QCoro::Task<QList<ConnectionType>> checkConnectivity() = 0;

Q_SIGNALS:
    void connectivityChanged(QList<nolu::engine::ConnectivityPlugin::ConnectionType> types);
};

} // namespace nolu::engine
