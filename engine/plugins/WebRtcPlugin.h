#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace nolu::engine {

// Peer connections and media capture for calls. Objects are named by ids.
class WebRtcPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "webrtc";

    // Returns the peer connection's id.
    virtual QCoro::Task<QString> createPeerConnection(QJsonObject configuration) = 0;
    virtual QCoro::Task<void> closePeerConnection(QString peerConnectionId) = 0;
    // Camera and microphone, or the screen; returns the stream's id.
    virtual QCoro::Task<QString> getUserMedia(QJsonObject constraints) = 0;
    virtual QCoro::Task<QString> getDisplayMedia(QJsonObject constraints) = 0;
    virtual QCoro::Task<void> disposeStream(QString streamId) = 0;
};

} // namespace nolu::engine
