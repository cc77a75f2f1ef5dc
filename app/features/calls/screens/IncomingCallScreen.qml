import QtQuick
import Nolu.App

// Stands in for the IncomingCallScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "IncomingCallScreen"
    property var callId
    property var callType
    property var callerId
    property var callerName
    property var callerAvatar
    property var sdpOffer
    args: ({ callId: screen.callId, callType: screen.callType, callerId: screen.callerId, callerName: screen.callerName, callerAvatar: screen.callerAvatar, sdpOffer: screen.sdpOffer })
}
