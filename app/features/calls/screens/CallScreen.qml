// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nolu.App

// The active one-to-one call: an audio or a video layout under one overlay.
Page {
    id: screen
    readonly property string name: "CallScreen"
    readonly property alias ctl: ctl

    objectName: "callScreen"
    // Dark in both themes, with the saffron accent.
    background: Rectangle {
        objectName: "callBackground"
        color: NoluTheme.callBg
    }

    CallScreenController {
        id: ctl
        onFailureShown: message => SnackBarHost.showSnackBar({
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
    // Nothing of the window beneath stays over a running call.
    CallLayer {
        screen: screen
        active: screen.StackView.status === StackView.Active
    }

    // 2 s rings, 1 s breathing background; both run for the life of the screen.
    NumberAnimation on waveValue  {
        from: 0
        to: 1
        duration: 2000
        loops: Animation.Infinite
        running: true
    }
    SequentialAnimation on pulseValue  {
        loops: Animation.Infinite
        NumberAnimation {
            from: 0
            to: 1
            duration: 1000
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 1000
        }
    }
    property real waveValue
    property real pulseValue
    // The other side's picture: frames coming, and not the blank frames of a camera turned off.
    // qmllint disable type
    readonly property bool remotePicture: !!ctl.remoteRenderer && ctl.remoteRenderer.showsPicture

    // qmllint enable type
    TapHandler {
        onTapped: ctl.toggleControls()
    }

    component CenterInfo: ColumnLayout {
        spacing: NoluTheme.spaceMd
        NoluAvatar {
            Layout.alignment: Qt.AlignHCenter
            radius: NoluTheme.callAvatarRadius
            name: ctl.displayName
            image: ctl.avatar
            tapToView: true
        }
        Text {
            objectName: "callName"
            Layout.alignment: Qt.AlignHCenter
            text: ctl.displayName
            textFormat: Text.PlainText
            color: NoluTheme.callText
            font.pixelSize: NoluTheme.callNameText
            font.bold: true
            font.family: NoluTheme.fontFamily
        }
        Text {
            objectName: "callStatus"
            Layout.alignment: Qt.AlignHCenter
            text: ctl.statusText
            color: Qt.alpha(NoluTheme.callText, 0.7)
            font.pixelSize: NoluTheme.textBodyLarge
            font.family: NoluTheme.fontFamily
        }
    }

    // ---- audio layout ----
    Item {
        id: audioLayout
        objectName: "audioLayout"
        anchors.fill: parent
        visible: !ctl.isVideo
        // A glow in the centre that breathes once a second each way.
        Shape {
            id: glow
            objectName: "breathingGlow"
            anchors.fill: parent
            readonly property real glowRadius: (0.8 + 0.2 * screen.pulseValue) * Math.min(width, height)
            ShapePath {
                strokeWidth: -1
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: glow.width / 2
                    centerY: glow.height / 2
                    focalX: centerX
                    focalY: centerY
                    centerRadius: glow.glowRadius
                    GradientStop {
                        position: 0
                        color: NoluTheme.callGlow
                    }
                    GradientStop {
                        position: 1
                        color: NoluTheme.callBg
                    }
                }
                startX: 0
                startY: 0
                PathLine {
                    x: glow.width
                    y: 0
                }
                PathLine {
                    x: glow.width
                    y: glow.height
                }
                PathLine {
                    x: 0
                    y: glow.height
                }
                PathLine {
                    x: 0
                    y: 0
                }
            }
        }
        SoundWave {
            objectName: "soundWave"
            anchors.fill: parent
            visible: ctl.isConnected && !ctl.isVideo
            controller: ctl
            value: visible ? screen.waveValue : 0
        }
        CenterInfo {
            anchors.centerIn: parent
        }
    }

    // ---- video layout ----
    Item {
        id: videoLayout
        objectName: "videoLayout"
        anchors.fill: parent
        visible: ctl.isVideo
        Loader {
            objectName: "remoteFull"
            anchors.fill: parent
            active: ctl.isVideo && ctl.isConnected
            visible: screen.remotePicture
            sourceComponent: CallVideoView {
                renderer: ctl.remoteRenderer
            }
        }
        // Until the other side's first frame, and while its camera is off:
        // their avatar and name on the dark page.
        CenterInfo {
            objectName: "remotePlaceholder"
            anchors.centerIn: parent
            visible: ctl.isVideo && ctl.isConnected && !screen.remotePicture
        }
        Loader {
            objectName: "localFull"
            anchors.fill: parent
            active: ctl.isVideo && !ctl.isConnected && ctl.isCamOn
            sourceComponent: CallVideoView {
                renderer: ctl.localRenderer
                mirrored: true
            }
        }
        CenterInfo {
            anchors.centerIn: parent
            visible: !ctl.isConnected && !ctl.isCamOn
        }
        Rectangle {
            objectName: "infoCard"
            visible: !ctl.isConnected && ctl.isCamOn
            anchors {
                top: parent.top
                topMargin: 70
                left: parent.left
                right: parent.right
                margins: NoluTheme.spaceXl
            }
            height: cardRow.implicitHeight + 2 * NoluTheme.spaceLg
            radius: 20
            color: NoluTheme.callBarScrim
            border.color: Qt.alpha(NoluTheme.callText, 0.2)
            RowLayout {
                id: cardRow
                anchors.fill: parent
                anchors.margins: NoluTheme.spaceLg
                spacing: NoluTheme.spaceMd
                NoluAvatar {
                    radius: 24
                    name: ctl.cardInitialName
                    image: ctl.avatar
                    tapToView: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: ctl.cardName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: NoluTheme.callText
                        font.pixelSize: NoluTheme.textTitle
                        font.bold: true
                        font.family: NoluTheme.fontFamily
                    }
                    Text {
                        text: ctl.statusText
                        color: Qt.alpha(NoluTheme.callText, 0.7)
                        font.pixelSize: NoluTheme.textBodyLarge
                        font.family: NoluTheme.fontFamily
                    }
                }
            }
        }
        Loader {
            objectName: "localPreview"
            active: ctl.isVideo && ctl.isConnected && ctl.isCamOn
            width: NoluTheme.callPreviewWidth
            height: NoluTheme.callPreviewHeight
            anchors {
                top: parent.top
                topMargin: 52
                right: parent.right
                rightMargin: NoluTheme.spaceLg
            }
            sourceComponent: Rectangle {
                radius: NoluTheme.radiusLg
                color: NoluTheme.callCard
                border.width: 1.5
                border.color: Qt.alpha(NoluTheme.callAccent, 0.6)
                clip: true
                CallVideoView {
                    anchors.fill: parent
                    anchors.margins: 1.5
                    renderer: ctl.localRenderer
                    mirrored: true
                }
            }
        }
    }

    // ---- overlay ----
    Item {
        id: overlay
        objectName: "callOverlay"
        anchors.fill: parent
        visible: !ctl.isVideo || ctl.controlsShown

        // Over a picture the white title and the labels need a dark ground:
        // solid under the bars, fading out beyond them.
        Rectangle {
            id: topScrim
            objectName: "topScrim"
            visible: ctl.isVideo
            anchors {
                top: parent.top
                left: parent.left
                right: parent.right
            }
            height: titleRow.y + titleRow.height + NoluTheme.callScrimFade
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: NoluTheme.callBarScrim
                }
                GradientStop {
                    position: 1 - NoluTheme.callScrimFade / topScrim.height
                    color: NoluTheme.callBarScrim
                }
                GradientStop {
                    position: 1
                    color: "transparent"
                }
            }
        }
        Rectangle {
            id: bottomScrim
            objectName: "bottomScrim"
            visible: ctl.isVideo
            anchors {
                bottom: parent.bottom
                left: parent.left
                right: parent.right
            }
            height: parent.height - controls.y + NoluTheme.callScrimFade
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: "transparent"
                }
                GradientStop {
                    position: NoluTheme.callScrimFade / bottomScrim.height
                    color: NoluTheme.callBarScrim
                }
                GradientStop {
                    position: 1
                    color: NoluTheme.callBarScrim
                }
            }
        }

        RowLayout {
            id: titleRow
            anchors {
                top: parent.top
                left: parent.left
                right: parent.right
                margins: NoluTheme.spaceMd
            }
            spacing: NoluTheme.spaceSm
            NoluIconButton {
                objectName: "minimizeButton"
                iconName: "keyboard_arrow_down"
                iconColor: NoluTheme.callText
                ToolTip.visible: hovered
                ToolTip.text: "Minimize call"
                onClicked: ctl.minimize()
            }
            NoluIcon {
                name: ctl.isVideo ? "videocam" : "phone_in_talk"
                color: NoluTheme.callAccent
                size: NoluTheme.iconSm
            }
            Text {
                objectName: "callTitle"
                Layout.fillWidth: true
                text: ctl.isVideo ? "Video Call" : "Voice Call"
                color: NoluTheme.callText
                font.pixelSize: NoluTheme.textBodyLarge
                font.family: NoluTheme.fontFamily
            }
            Text {
                objectName: "callTimer"
                visible: ctl.isConnected
                text: ctl.durationText
                color: NoluTheme.callAccent
                font.pixelSize: NoluTheme.textBody
                font.weight: Font.DemiBold
                font.family: NoluTheme.fontFamily
            }
        }

        ColumnLayout {
            id: controls
            anchors {
                bottom: parent.bottom
                left: parent.left
                right: parent.right
                bottomMargin: NoluTheme.spaceXxl
            }
            spacing: NoluTheme.spaceXxl
            RowLayout {
                objectName: "controlRow"
                Layout.fillWidth: true
                Item {
                    Layout.fillWidth: true
                }
                CallControlButton {
                    objectName: "muteButton"
                    iconName: ctl.isMuted ? "mic_off" : "mic"
                    label: ctl.isMuted ? "Unmute" : "Mute"
                    highlighted: ctl.isMuted
                    onClicked: ctl.toggleMute()
                }
                Item {
                    Layout.fillWidth: true
                    visible: ctl.isVideo
                }
                CallControlButton {
                    objectName: "cameraButton"
                    visible: ctl.isVideo
                    iconName: ctl.isCamOn ? "videocam" : "videocam_off"
                    label: ctl.isCamOn ? "Cam Off" : "Cam On"
                    highlighted: !ctl.isCamOn
                    onClicked: ctl.toggleCamera()
                }
                Item {
                    Layout.fillWidth: true
                    visible: ctl.isVideo
                }
                CallControlButton {
                    objectName: "shareButton"
                    visible: ctl.isVideo
                    iconName: ctl.isScreenSharing ? "stop_screen_share" : "screen_share"
                    label: ctl.isScreenSharing ? "Stop Share" : "Share"
                    highlighted: ctl.isScreenSharing
                    onClicked: ctl.toggleScreenShare()
                }
                Item {
                    Layout.fillWidth: true
                }
                CallControlButton {
                    objectName: "speakerButton"
                    iconName: ctl.isSpeaker ? "volume_up" : "volume_down"
                    label: ctl.isSpeaker ? "Earpiece" : "Speaker"
                    highlighted: ctl.isSpeaker
                    onClicked: ctl.toggleSpeaker()
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Rectangle {
                objectName: "endButton"
                signal clicked
                onClicked: ctl.endCall()
                Layout.alignment: Qt.AlignHCenter
                width: NoluTheme.callEndSize
                height: width
                radius: width / 2
                color: NoluTheme.callHangUp
                NoluIcon {
                    anchors.centerIn: parent
                    name: "call_end"
                    color: NoluTheme.callText
                    size: NoluTheme.iconLg
                }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: parent.clicked()
                }
            }
        }
    }
}
