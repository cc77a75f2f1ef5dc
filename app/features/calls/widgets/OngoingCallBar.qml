import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Across the top of the window while a call runs and its screen is not shown:
// a button that goes back to the call. Its place stays while the call is held,
// also under the call's own screen, so the pages beneath do not move when the
// call is minimised or returned to; there it is the call screen's own dark
// page, not a band across it.
Item {
    id: slot
    objectName: "ongoingCallSlot"
    visible: ongoing.held
    implicitHeight: visible ? row.implicitHeight + 2 * NoluTheme.spaceXs : 0
    height: implicitHeight

    OngoingCallController {
        id: ongoing
    }
    Rectangle {
        objectName: "ongoingCallSlotBackground"
        anchors.fill: parent
        visible: !ongoing.shown
        color: NoluTheme.callBg
    }

    AbstractButton {
        id: bar
        objectName: "ongoingCallBar"
        anchors.fill: parent
        visible: ongoing.shown
        text: ongoing.text
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: ongoing.text
        background: Rectangle {
            color: NoluTheme.success
            border.width: bar.visualFocus ? 2 : 0
            border.color: NoluTheme.onPrimary
        }
        contentItem: Item {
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
        }
        onClicked: ongoing.returnToCall()
        Keys.onReturnPressed: ongoing.returnToCall()
        Keys.onEnterPressed: ongoing.returnToCall()
    }
}
