#pragma once

// What the media layer needs to know of a session description, read from
// its text: the m-lines with their kind, mid, direction and the payload
// types of the codecs we can send or decode.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace nolu::plugins::webrtc {

struct SdpCodec {
    int payloadType = -1;
    QString name; // upper case: "OPUS", "VP8", "H264", "VP9"
    int clockRate = 0;
    QString fmtp;
};

struct SdpMedia {
    QString kind; // "audio" | "video" | other
    QString mid;
    QString direction = QStringLiteral("sendrecv");
    bool rejected = false;  // port 0
    QList<SdpCodec> codecs; // in the m-line's order of preference
    // The first codec of that name, or none.
    const SdpCodec *codec(const QString &name) const;
    bool peerSends() const { return !rejected && (direction == QLatin1String("sendrecv") || direction == QLatin1String("sendonly")); }
};

QList<SdpMedia> parseSdp(const QString &sdp);

// How an ICE-server list maps onto webrtcbin: one STUN server and any
// number of TURN servers, with user and credential inside the URI.
struct IceServerMapping {
    QString stunServer;      // "stun://host:port", empty when none
    QStringList turnServers; // "turn://user:cred@host:port[?transport=tcp]"
};
IceServerMapping mapIceServers(const QJsonArray &iceServers);

} // namespace nolu::plugins::webrtc
