#pragma once

// Values shared by the call service, its media layer and the call state holder.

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
// Whether a state of the call API's record means the call is over.
bool isFinalCallState(const QString &state);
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
