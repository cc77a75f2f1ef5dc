import QtQuick
import Nolu.App

// The delivery sign of an own message.
Item {
    id: root
    property string status
    property color color: NoluTheme.tBubbleMineText
    readonly property var sign: Bubbles.statusSign(status)
    readonly property string tone: sign.tone

    implicitWidth: 16
    implicitHeight: 16

    NoluIcon {
        objectName: "statusSign"
        anchors.centerIn: parent
        visible: root.tone !== "busy"
        name: root.sign.icon
        size: 16
        color: root.tone === "read" ? Bubbles.readTickColor : root.tone === "error" ? NoluTheme.tError : Qt.rgba(root.color.r, root.color.g, root.color.b, 0.5)
    }
    // Made only while the message is on its way: every own message's row
    // holds this sign, and a spinner's shape costs each new row its making.
    Loader {
        objectName: "sendingIndicator"
        anchors.centerIn: parent
        active: root.tone === "busy"
        visible: active
        width: 14
        height: 14
        opacity: 0.5
        sourceComponent: NoluSpinner {
        }
        onLoaded: (item as NoluSpinner).color = Qt.binding(() => root.color)
    }
}
