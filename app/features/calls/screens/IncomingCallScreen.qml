pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A one-to-one call ringing on this side: rings until accepted, declined or missed.
Page {
    id: screen
    readonly property string name: "IncomingCallScreen"
    readonly property alias ctl: ctl
    property var callId
    property var callType
    property var callerId
    property var callerName
    property var callerAvatar
    property var sdpOffer

    objectName: "incomingCallScreen"
    background: Rectangle {
        objectName: "callBackground"
        color: NoluTheme.callBg
    }

    IncomingCallController {
        id: ctl
        callId: screen.callId || ""
        callType: screen.callType || "audio"
        callerId: screen.callerId || ""
        callerName: screen.callerName || "Unknown"
        callerAvatar: screen.callerAvatar || ""
        sdpOffer: screen.sdpOffer || ""
        onReplaceRequested: location => Router.replace(location)
        onNoticeShown: message => SnackBarHost.showSnackBar({
                    "message": message
                })
        onLeaveRequested: {
            if (Router.canPop())
                Router.popPage();
            else
                Router.go("/home");
        }
    }
    Component.onCompleted: ctl.start()
    Component.onDestruction: ctl.close()

    property real ringValue
    NumberAnimation on ringValue  {
        from: 0
        to: 1
        duration: 2000
        loops: Animation.Infinite
        running: ctl.ringing
    }

    // A ringing call stands above every sheet and dialog of the window (the
    // update sheet, an upload or passcode dialog): its own layer over all of
    // them, so Accept is one click whatever was open. Nothing shows until the
    // call is confirmed for this user, and only while this page is the one shown.
    Popup {
        id: ringingLayer
        objectName: "ringingLayer"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        z: 100
        padding: 0
        modal: true
        dim: false
        closePolicy: Popup.NoAutoClose
        enter: Transition {
        }
        exit: Transition {
        }
        visible: ctl.ringing && screen.visible
        background: Rectangle {
            color: NoluTheme.callBg
        }

        contentItem: ColumnLayout {
            objectName: "ringingView"
            spacing: NoluTheme.spaceLg

            Item {
                Layout.fillHeight: true
                Layout.preferredHeight: 2
            }
            Item {
                Layout.alignment: Qt.AlignHCenter
                width: 180
                height: 180
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        readonly property real t: (screen.ringValue + index / 3) % 1
                        anchors.centerIn: parent
                        width: 100 + 80 * t
                        height: width
                        radius: width / 2
                        color: "transparent"
                        border.width: 1.5
                        border.color: NoluTheme.callAccent
                        opacity: 0.4 * (1 - t)
                    }
                }
                NoluAvatar {
                    anchors.centerIn: parent
                    radius: 56
                    name: ctl.displayName
                    image: ctl.shownAvatar
                    tapToView: true
                }
            }
            Text {
                objectName: "callerName"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: screen.width - 2 * NoluTheme.spaceXl
                text: ctl.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.callText
                font.pixelSize: 30
                font.bold: true
                font.family: NoluTheme.fontFamily
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: NoluTheme.spaceSm
                NoluIcon {
                    name: ctl.isVideo ? "videocam" : "call"
                    color: NoluTheme.callAccent
                    size: NoluTheme.iconSm
                }
                Text {
                    objectName: "callTypeText"
                    text: ctl.typeText
                    color: Qt.alpha(NoluTheme.callText, 0.7)
                    font.pixelSize: NoluTheme.textBodyLarge
                    font.family: NoluTheme.fontFamily
                }
            }
            Item {
                Layout.fillHeight: true
                Layout.preferredHeight: 1
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 48
                Layout.rightMargin: 48
                Layout.bottomMargin: 60
                CallAnswerButton {
                    objectName: "declineButton"
                    iconName: "call_end"
                    label: "Decline"
                    fill: NoluTheme.callHangUp
                    iconColor: NoluTheme.callText
                    onClicked: ctl.decline()
                }
                Item {
                    Layout.fillWidth: true
                }
                CallAnswerButton {
                    objectName: "acceptButton"
                    iconName: ctl.isVideo ? "videocam" : "call"
                    label: "Accept"
                    fill: NoluTheme.callAccept
                    iconColor: NoluTheme.callText
                    onClicked: ctl.accept()
                }
            }
        }
    }
}
