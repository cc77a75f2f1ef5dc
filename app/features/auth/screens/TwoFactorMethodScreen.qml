import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/auth/2fa-methods": the user picks how the code should reach them, then
// the code screen opens on top of this one.
Page {
    id: screen
    readonly property string name: "TwoFactorMethodScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    background: Rectangle { color: NoluTheme.tBg }

    TwoFactorMethodController {
        id: ctl
        onSnackRequested: (message, durationMs) => SnackBarHost.showSnackBar({ message: message, durationMs: durationMs })
    }
    Component.onCompleted: ctl.open(pendingToken === undefined ? null : pendingToken, email === undefined ? null : email,
                                    phone === undefined ? null : phone, isSetup === true)

    header: NoluAppBar {
        title: "Security Verification"
        showBack: Router.canPop()
        onBack: Router.popPage()
    }

    component MethodCard: Rectangle {
        id: card
        property color tagColor
        property string tag
        property string icon
        property bool selected
        property string subtitle
        property string title
        property bool isComingSoon: false
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 28
        radius: 16
        color: selected ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.08) : NoluTheme.tCard
        border.width: selected ? 2 : 1
        border.color: selected ? NoluTheme.tPrimary : NoluTheme.tDivider
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on border.color { ColorAnimation { duration: 200 } }
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            Rectangle {
                implicitWidth: 44; implicitHeight: 44; radius: 12
                color: Qt.rgba(card.tagColor.r, card.tagColor.g, card.tagColor.b, 0.14)
                Text {
                    anchors.centerIn: parent
                    text: card.icon
                    font.pixelSize: 20
                    color: card.isComingSoon ? "grey" : card.tagColor
                    opacity: card.isComingSoon ? 0.5 : 1
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 8
                    Text {
                        text: card.title
                        color: card.isComingSoon ? "grey" : NoluTheme.tText
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        implicitWidth: tagText.implicitWidth + 12; implicitHeight: tagText.implicitHeight + 4
                        radius: 6
                        color: Qt.rgba(card.tagColor.r, card.tagColor.g, card.tagColor.b, 0.16)
                        Text { id: tagText; anchors.centerIn: parent; text: card.tag; color: card.tagColor; font.pixelSize: 10; font.weight: Font.Bold }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: card.subtitle
                    color: NoluTheme.tTextSec
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                implicitWidth: 20; implicitHeight: 20; radius: 10
                color: "transparent"
                border.width: 2
                border.color: card.selected ? NoluTheme.tPrimary : NoluTheme.tHint
                Rectangle { anchors.centerIn: parent; width: 10; height: 10; radius: 5; visible: card.selected; color: NoluTheme.tPrimary }
            }
        }
        MouseArea { anchors.fill: parent; onClicked: card.tapped() }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        ColumnLayout {
            id: column
            width: Math.min(480, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 84; implicitHeight: 84; radius: 42
                color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12)
                Text { anchors.centerIn: parent; text: "\uD83D\uDD10"; font.pixelSize: 36; color: NoluTheme.tPrimary }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Choose Verification Method"
                color: NoluTheme.tText
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 360
                Layout.fillWidth: true
                text: "Select how you would like to complete two-factor authentication to secure your NOLU account."
                color: NoluTheme.tTextSec
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            MethodCard {
                objectName: "emailCard"
                Layout.topMargin: 8
                title: "Email Verification"; tag: "Active & Cost-Free"; tagColor: "#2E7D32"; icon: "\u2709"
                subtitle: ctl.emailSubtitle
                selected: ctl.selected === "email"
                onTapped: ctl.select("email")
            }
            MethodCard {
                objectName: "smsCard"
                title: "SMS OTP Verification"; tag: "Instant Carrier SMS"; tagColor: NoluTheme.tPrimary; icon: "\uD83D\uDCAC"
                subtitle: ctl.smsSubtitle
                selected: ctl.selected === "sms"
                onTapped: ctl.select("sms")
            }
            MethodCard {
                objectName: "authenticatorCard"
                title: "NOLU Authenticator"; tag: "Coming Soon"; tagColor: "grey"; icon: "\uD83D\uDEE1"
                subtitle: "Generate secure time-based TOTP codes offline without SMS or email delays."
                isComingSoon: true
                selected: false
                onTapped: ctl.authenticatorTapped()
            }
            NoluFilledButton {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Continue to Verification  \u2192"
                onClicked: Router.pushScreenPage("TwoFactorScreen", "features/auth/screens/TwoFactorScreen.qml",
                                                 ctl.codeScreenArguments())
            }
        }
    }
}
