import QtQuick
import Nolu.App

// Stands in for the GroupCallScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "GroupCallScreen"
    property var callId
    property var groupName
    property var groupAvatar
    property var isVideo
    args: ({ callId: screen.callId, groupName: screen.groupName, groupAvatar: screen.groupAvatar, isVideo: screen.isVideo })
}
