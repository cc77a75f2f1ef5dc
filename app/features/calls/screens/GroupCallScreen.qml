// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nolu.App

// A group call: who takes part, the own preview and switches, and the way out.
Page {
    id: screen
    readonly property string name: "GroupCallScreen"
    readonly property alias ctl: ctl
    property var callId
    property var groupName
    property var groupAvatar
    property var conversationId
    property var isVideo

    objectName: "groupCallScreen"
    background: Rectangle {
        objectName: "callBackground"
        color: NoluTheme.callBg
    }

    GroupCallController {
        id: ctl
        callId: screen.callId || ""
        groupName: screen.groupName || "Group Call"
        groupAvatar: screen.groupAvatar || ""
        conversationId: screen.conversationId || ""
        isVideo: screen.isVideo === true
        onSnackRequested: text => SnackBarHost.showSnackBar({
                    "message": text,
                    "durationMs": 4000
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
    Component.onDestruction: ctl.stop()

    property real pulseValue
    SequentialAnimation on pulseValue  {
        loops: Animation.Infinite
        NumberAnimation {
            from: 0
            to: 1
            duration: 1400
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 1400
        }
    }

    TapHandler {
        onTapped: ctl.toggleControls()
    }

    component ParticipantCard: Rectangle {
        id: card
        property var member: ({})
        property bool hero: false
        readonly property bool showLocal: !!member.own && !!member.cameraOn && !!ctl.localRenderer && ctl.localRenderer.hasSource
        readonly property bool showRemote: !member.own && !!member.cameraOn && !!ctl.remoteRenderer && ctl.remoteRenderer.hasSource
        radius: 20
        color: NoluTheme.callCard
        border.width: member.muted ? 1 : 2
        border.color: member.muted ? Qt.alpha(NoluTheme.callText, 0.12) : Qt.alpha(NoluTheme.callAccent, 90 / 255)
        clip: true

        Loader {
            anchors.fill: parent
            anchors.margins: 2
            active: card.showLocal || card.showRemote
            sourceComponent: CallVideoView {
                renderer: card.showLocal ? ctl.localRenderer : ctl.remoteRenderer
                mirrored: card.showLocal
            }
        }
        Column {
            anchors.centerIn: parent
            visible: !card.showLocal && !card.showRemote
            spacing: NoluTheme.spaceSm
            Item {
                readonly property real r: card.hero ? 46 : 28
                width: 2 * (r + 5)
                height: width
                anchors.horizontalCenter: parent.horizontalCenter
                scale: card.member.muted ? 1 : 1 + 0.08 * screen.pulseValue
                // The halo of a member who speaks: saffron fading out from the avatar's edge.
                Shape {
                    id: halo
                    anchors.fill: parent
                    visible: !card.member.muted
                    ShapePath {
                        strokeWidth: -1
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: halo.width / 2
                            centerY: halo.height / 2
                            focalX: centerX
                            focalY: centerY
                            centerRadius: halo.width / 2
                            GradientStop {
                                position: 0.5
                                color: Qt.alpha(NoluTheme.callAccent, 90 / 255)
                            }
                            GradientStop {
                                position: 0.8
                                color: Qt.alpha(NoluTheme.callAccent, 20 / 255)
                            }
                            GradientStop {
                                position: 1
                                color: "transparent"
                            }
                        }
                        startX: halo.width / 2
                        startY: 0
                        PathArc {
                            x: halo.width / 2
                            y: halo.height
                            radiusX: halo.width / 2
                            radiusY: halo.height / 2
                        }
                        PathArc {
                            x: halo.width / 2
                            y: 0
                            radiusX: halo.width / 2
                            radiusY: halo.height / 2
                        }
                    }
                }
                NoluAvatar {
                    anchors.centerIn: parent
                    radius: parent.r
                    name: card.member.name || ""
                    image: card.member.avatar || ""
                    tapToView: true
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, card.width - 2 * NoluTheme.spaceMd)
                text: card.member.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.callText
                font.pixelSize: card.hero ? 16 : 13
                font.family: NoluTheme.fontFamily
            }
        }
        RowLayout {
            anchors {
                left: parent.left
                right: parent.right
                bottom: parent.bottom
                margins: 10
            }
            Rectangle {
                Layout.maximumWidth: card.width - 60
                implicitWidth: tag.implicitWidth + 2 * NoluTheme.spaceSm
                implicitHeight: tag.implicitHeight + NoluTheme.spaceXs
                radius: height / 2
                color: NoluTheme.scrim
                Text {
                    id: tag
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.Layout.maximumWidth - 2 * NoluTheme.spaceSm)
                    text: card.member.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: NoluTheme.callText
                    font.pixelSize: 11
                    font.family: NoluTheme.fontFamily
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "micBadge"
                width: 26
                height: 26
                radius: 13
                color: card.member.muted ? NoluTheme.callWarning : NoluTheme.scrim
                NoluIcon {
                    anchors.centerIn: parent
                    name: card.member.muted ? "mic_off" : "mic"
                    size: 14
                    color: NoluTheme.callText
                }
            }
        }
    }

    // ---- members ----
    Item {
        id: area
        objectName: "memberArea"
        anchors {
            fill: parent
            topMargin: 65
            bottomMargin: 95
        }
        readonly property var cards: ctl.cards

        ParticipantCard {
            objectName: "heroCard"
            visible: ctl.layout === "hero"
            anchors.fill: parent
            anchors.margins: 12
            hero: true
            member: area.cards[0] || ({})
        }
        ColumnLayout {
            objectName: "stackLayout"
            visible: ctl.layout === "stack"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 10
            Repeater {
                model: ctl.layout === "stack" ? area.cards : []
                ParticipantCard {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    member: modelData
                }
            }
        }
        GridLayout {
            objectName: "gridLayout"
            visible: ctl.layout === "grid"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            columns: 2
            rowSpacing: 10
            columnSpacing: 10
            Repeater {
                model: ctl.layout === "grid" ? 4 : 0
                Item {
                    id: gridCell
                    required property int index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 1
                    ParticipantCard {
                        anchors.fill: parent
                        visible: gridCell.index < area.cards.length
                        member: area.cards[gridCell.index] || ({})
                    }
                }
            }
        }
        ColumnLayout {
            objectName: "stripLayout"
            visible: ctl.layout === "strip"
            anchors.fill: parent
            spacing: 10
            ParticipantCard {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 6
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                hero: true
                member: area.cards[0] || ({})
            }
            ListView {
                objectName: "memberStrip"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 3
                orientation: ListView.Horizontal
                spacing: 10
                leftMargin: 12
                rightMargin: 12
                clip: true
                model: ctl.layout === "strip" ? area.cards.slice(1) : []
                delegate: ParticipantCard {
                    required property var modelData
                    width: 140
                    height: ListView.view.height
                    member: modelData
                }
            }
        }
    }

    // ---- own preview ----
    Rectangle {
        id: pip
        objectName: "ownPreview"
        visible: ctl.previewShown
        width: 105
        height: 145
        x: screen.width - ctl.previewRight - width
        y: ctl.previewTop
        radius: NoluTheme.radiusLg
        color: "black"
        border.color: Qt.alpha(NoluTheme.callText, 0.3)
        clip: true
        Loader {
            anchors.fill: parent
            active: pip.visible && !!ctl.localRenderer && ctl.localRenderer.hasSource // qmllint disable type
            sourceComponent: CallVideoView {
                renderer: ctl.localRenderer
                mirrored: true
            }
        }
        Text {
            anchors.centerIn: parent
            visible: !ctl.localRenderer || !ctl.localRenderer.hasSource // qmllint disable type
            text: "You"
            color: NoluTheme.callText
            font.pixelSize: NoluTheme.textBody
            font.family: NoluTheme.fontFamily
        }
        NoluIcon {
            anchors {
                top: parent.top
                right: parent.right
                margins: 6
            }
            name: "flip_camera_ios"
            size: 16
            color: NoluTheme.callText
        }
        DragHandler {
            id: drag
            target: null
            property point last
            onActiveChanged: last = Qt.point(0, 0)
            onTranslationChanged: {
                ctl.dragPreview(translation.x - last.x, translation.y - last.y, screen.width, screen.height);
                last = Qt.point(translation.x, translation.y);
            }
        }
    }

    // ---- top bar ----
    Rectangle {
        objectName: "groupTopBar"
        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
        }
        height: 60
        color: Qt.alpha(NoluTheme.callCard, 0.85)
        opacity: ctl.controlsShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 220
            }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: NoluTheme.spaceSm
            anchors.rightMargin: NoluTheme.spaceSm
            spacing: NoluTheme.spaceSm
            NoluIconButton {
                objectName: "minimizeButton"
                iconName: "keyboard_arrow_down"
                iconColor: NoluTheme.callText
                ToolTip.visible: hovered
                ToolTip.text: "Minimize"
                // No longer shown from here on, though the page may outlive the pop a while.
                onClicked: {
                    ctl.stop();
                    Router.popPage();
                }
            }
            NoluAvatar {
                objectName: "groupTopAvatar"
                radius: 18
                name: ctl.shownName
                image: ctl.shownAvatar
                tapToView: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: NoluTheme.spaceXs
                    Text {
                        Layout.maximumWidth: screen.width - 200
                        text: ctl.shownName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: NoluTheme.callText
                        font.pixelSize: 16
                        font.bold: true
                        font.family: NoluTheme.fontFamily
                    }
                    NoluIcon {
                        name: "lock"
                        size: 12
                        color: Qt.alpha(NoluTheme.callText, 0.7)
                    }
                    // Lets the column take the bar's free width: without it the bar
                    // spreads its items and Invite leaves the right end.
                    Item {
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    spacing: NoluTheme.spaceXs
                    Rectangle {
                        width: 6
                        height: 6
                        radius: 3
                        color: NoluTheme.callAccept
                    }
                    Text {
                        objectName: "groupSubtitle"
                        text: ctl.subtitle
                        color: Qt.alpha(NoluTheme.callText, 0.7)
                        font.pixelSize: NoluTheme.textCaption
                        font.family: NoluTheme.fontFamily
                    }
                }
            }
            NoluIconButton {
                objectName: "inviteButton"
                iconName: "person_add"
                iconColor: NoluTheme.callText
                ToolTip.visible: hovered
                ToolTip.text: "Invite Members"
                onClicked: ctl.invite()
            }
        }
    }

    // ---- dock ----
    component DockButton: Rectangle {
        id: dockButton
        property string iconName
        property string tip
        property string look: "active" // "warning", "active", "inactive"
        signal clicked
        width: 46
        height: 46
        radius: 23
        color: look === "warning" ? Qt.alpha(NoluTheme.callWarning, 0.2) : look === "active" ? Qt.alpha(NoluTheme.callText, 0.2) : Qt.alpha(NoluTheme.callText, 0.06)
        border.width: look === "warning" ? 1 : 0
        border.color: NoluTheme.callWarning
        NoluIcon {
            anchors.centerIn: parent
            name: dockButton.iconName
            color: dockButton.look === "warning" ? NoluTheme.callWarning : dockButton.look === "active" ? NoluTheme.callText : Qt.alpha(NoluTheme.callText, 0.5)
        }
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: tip
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: dockButton.clicked()
        }
    }

    Rectangle {
        objectName: "groupDock"
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
            margins: NoluTheme.spaceLg
        }
        height: 72
        radius: 36
        color: Qt.alpha(NoluTheme.callCard, 0.85)
        opacity: ctl.controlsShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 220
            }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: NoluTheme.spaceLg
            anchors.rightMargin: NoluTheme.spaceLg
            Item {
                Layout.fillWidth: true
            }
            DockButton {
                objectName: "dockMic"
                iconName: ctl.isMuted ? "mic_off" : "mic"
                tip: ctl.isMuted ? "Unmute" : "Mute"
                look: ctl.isMuted ? "warning" : "active"
                onClicked: ctl.toggleMute()
            }
            Item {
                Layout.fillWidth: true
                visible: ctl.isVideo
            }
            DockButton {
                objectName: "dockCamera"
                visible: ctl.isVideo
                iconName: ctl.isCamOn ? "videocam" : "videocam_off"
                tip: ctl.isCamOn ? "Stop Camera" : "Start Camera"
                look: ctl.isCamOn ? "active" : "warning"
                onClicked: ctl.toggleCamera()
            }
            Item {
                Layout.fillWidth: true
                visible: ctl.isVideo
            }
            DockButton {
                objectName: "dockFlip"
                visible: ctl.isVideo
                iconName: "flip_camera_ios"
                tip: "Flip Camera"
            }
            Item {
                Layout.fillWidth: true
            }
            DockButton {
                objectName: "dockSpeaker"
                iconName: ctl.isSpeaker ? "volume_up" : "volume_down"
                tip: ctl.isSpeaker ? "Speaker" : "Earpiece"
                look: ctl.isSpeaker ? "active" : "inactive"
                onClicked: ctl.toggleSpeaker()
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "dockEnd"
                signal clicked
                onClicked: ctl.endCall()
                implicitWidth: endRow.implicitWidth + 2 * NoluTheme.spaceLg
                implicitHeight: 46
                radius: 23
                color: NoluTheme.callHangUp
                RowLayout {
                    id: endRow
                    anchors.centerIn: parent
                    spacing: NoluTheme.spaceXs
                    NoluIcon {
                        name: "call_end"
                        color: NoluTheme.callText
                    }
                    Text {
                        text: "End"
                        color: NoluTheme.callText
                        font.bold: true
                        font.family: NoluTheme.fontFamily
                    }
                }
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: parent.clicked()
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
