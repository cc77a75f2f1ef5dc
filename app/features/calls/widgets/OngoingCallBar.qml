import QtQuick
import QtQuick.Layouts
import Nolu.App

// Across the top of the window while a call runs and its screen is not shown:
// a tap goes back to the call.
Rectangle {
    id: bar
    objectName: "ongoingCallBar"
    visible: ongoing.shown
    implicitHeight: visible ? row.implicitHeight + 2 * NoluTheme.spaceXs : 0
    height: implicitHeight
    color: NoluTheme.success

    OngoingCallController {
        id: ongoing
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: NoluTheme.spaceSm
        NoluIcon {
            name: "call"
            color: NoluTheme.onPrimary
            size: NoluTheme.iconSm
        }
        Text {
            objectName: "ongoingCallText"
            text: ongoing.text
            color: NoluTheme.onPrimary
            font.pixelSize: NoluTheme.textCaption
            font.weight: Font.DemiBold
            font.family: NoluTheme.fontFamily
        }
    }
    TapHandler {
        objectName: "ongoingCallTap"
        onTapped: ongoing.returnToCall()
    }
}
