#pragma once

// Values shared by the call service, its media layer and the call state holder.

#include "core/services/CallStates.h"

#include <QMetaType>
#include <QString>

namespace nolu {

// The end of a call returns the service to `idle`.
enum class CallState {
    idle,
    initiating,
    ringing,
    connecting,
    connected
};
enum class CallEndReason {
    hangUp,
    declined,
    busy,
    failed
};

QString callStateName(CallState state);
QString callEndReasonName(CallEndReason reason);
// A call's duration as the screens show it: "mm:ss", from an hour on "hh:mm:ss".
QString formatCallDuration(int seconds);

struct IceCandidate {
    QString candidate; // the candidate line
    QString sdpMid;
    int sdpMLineIndex = 0;
};

struct SessionDescription {
    QString type; // "offer" or "answer"
    QString sdp;
};

} // namespace nolu

Q_DECLARE_METATYPE(nolu::IceCandidate)
