import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/welcome": the brand page with the ways in.
Page {
    id: screen
    readonly property string name: "WelcomeScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 2 * NoluTheme.spaceXl)
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(420, parent.width - 2 * NoluTheme.spaceXl)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(NoluTheme.spaceXl, (parent.height - implicitHeight) / 2) + slide
            spacing: 0
            opacity: 0
            property real slide: implicitHeight * 0.15

            ParallelAnimation {
                running: true
                NumberAnimation {
                    target: column
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 800
                    easing.type: Easing.OutQuad
                }
                NumberAnimation {
                    target: column
                    property: "slide"
                    from: column.implicitHeight * 0.15
                    to: 0
                    duration: 800
                    easing.type: Easing.OutCubic
                }
            }

            // The picture: glow, icon and three bubbles around it.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 260
                SoftGlow {
                    anchors.centerIn: parent
                    diameter: 220
                    strength: 0.22
                }
                BrandIcon {
                    anchors.centerIn: parent
                    size: 72
                }
                WelcomeBubble {
                    objectName: "bubble0"
                    x: parent.width * 0.02
                    y: 34
                    text: "Baat Nolu Karo! \uD83D\uDE80"
                    mine: false
                    delay: 0
                }
                WelcomeBubble {
                    objectName: "bubble1"
                    x: parent.width - width - parent.width * 0.02
                    y: 110
                    text: "\u2713\u2713 Received!"
                    mine: true
                    delay: 300
                }
                WelcomeBubble {
                    objectName: "bubble2"
                    x: parent.width * 0.06
                    y: 192
                    text: "Nolu hai bhai \uD83D\uDE04"
                    mine: false
                    delay: 600
                }
            }
            GradientTitle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                Layout.preferredWidth: implicitWidth
                Layout.preferredHeight: implicitHeight
                text: "NOLU"
                pixelSize: 56
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Baat Nolu Karo."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBodyLarge
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceMd
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Fast, secure messaging for India.\nConnect with friends and family \u2014 instantly."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
                lineHeight: 1.3
            }
            NoluFilledButton {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceXxl
                text: "Get Started"
                onClicked: Router.pushPage("/register")
            }
            NoluOutlinedButton {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceMd
                text: "I already have an account"
                onClicked: Router.pushPage("/login")
            }
            NoluTextButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: NoluTheme.spaceSm
                iconName: "qr_code"
                text: "Link with QR Code (Desktop)"
                onClicked: Router.pushPage("/auth/desktop-link")
            }
        }
    }
}
