import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/auth/2fa-methods": the user picks how the code should reach them, then
// the code screen opens on top of this one.
NoluPage {
    id: screen
    readonly property string name: "TwoFactorMethodScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    background: Rectangle {
        color: NoluTheme.tBg
    }

    TwoFactorMethodController {
        id: ctl
        onSnackRequested: (message, durationMs) => SnackBarHost.showSnackBar({
                    "message": message,
                    "durationMs": durationMs
                })
    }
    Component.onCompleted: ctl.open(pendingToken === undefined ? null : pendingToken, email === undefined ? null : email, phone === undefined ? null : phone, isSetup === true)

    header: NoluAppBar {
        title: "Security Verification"
        showBack: Router.canPop()
        onBack: Router.popPage()
    }

    component MethodCard: Rectangle {
        id: card
        property color tagColor
        property string tag
        property string iconName
        property bool selected
        property string subtitle
        property string title
        property bool isComingSoon: false
        signal tapped
        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 28
        radius: NoluTheme.radiusLg
        color: selected ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.08) : NoluTheme.tCard
        border.width: selected ? 2 : 1
        border.color: selected ? NoluTheme.tPrimary : NoluTheme.tDivider
        Behavior on color  {
            ColorAnimation {
                duration: 200
            }
        }
        Behavior on border.color  {
            ColorAnimation {
                duration: 200
            }
        }
        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: NoluTheme.radiusMd
                color: Qt.rgba(card.tagColor.r, card.tagColor.g, card.tagColor.b, 0.14)
                NoluIcon {
                    anchors.centerIn: parent
                    name: card.iconName
                    color: card.isComingSoon ? NoluTheme.tHint : card.tagColor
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
                        color: card.isComingSoon ? NoluTheme.tHint : NoluTheme.tText
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                    }
                    Rectangle {
                        implicitWidth: tagText.implicitWidth + 12
                        implicitHeight: tagText.implicitHeight + 4
                        radius: 6
                        color: Qt.rgba(card.tagColor.r, card.tagColor.g, card.tagColor.b, 0.16)
                        Text {
                            id: tagText
                            anchors.centerIn: parent
                            text: card.tag
                            color: card.tagColor
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: card.subtitle
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                implicitWidth: 20
                implicitHeight: 20
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: card.selected ? NoluTheme.tPrimary : NoluTheme.tHint
                Rectangle {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    visible: card.selected
                    color: NoluTheme.tPrimary
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.tapped()
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 2 * NoluTheme.spaceXl)
        clip: true
        ColumnLayout {
            id: column
            width: Math.min(480, flick.width - 2 * NoluTheme.spaceXl)
            x: (flick.width - width) / 2
            y: NoluTheme.spaceXl
            spacing: NoluTheme.spaceMd
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 84
                implicitHeight: 84
                radius: 42
                color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12)
                NoluIcon {
                    anchors.centerIn: parent
                    name: "enhanced_encryption"
                    size: 40
                    color: NoluTheme.tPrimary
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Choose Verification Method"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textHeadline
                font.weight: Font.Bold
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 360
                Layout.fillWidth: true
                text: "Select how you would like to complete two-factor authentication to secure your NOLU account."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            MethodCard {
                objectName: "emailCard"
                Layout.topMargin: NoluTheme.spaceSm
                title: "Email Verification"
                tag: "Active & Cost-Free"
                tagColor: NoluTheme.success
                iconName: "mail"
                subtitle: ctl.emailSubtitle
                selected: ctl.selected === "email"
                onTapped: ctl.select("email")
            }
            MethodCard {
                objectName: "smsCard"
                title: "SMS OTP Verification"
                tag: "Instant Carrier SMS"
                tagColor: NoluTheme.tPrimary
                iconName: "sms"
                subtitle: ctl.smsSubtitle
                selected: ctl.selected === "sms"
                onTapped: ctl.select("sms")
            }
            MethodCard {
                objectName: "authenticatorCard"
                title: "NOLU Authenticator"
                tag: "Coming Soon"
                tagColor: NoluTheme.tHint
                iconName: "shield"
                subtitle: "Generate secure time-based TOTP codes offline without SMS or email delays."
                isComingSoon: true
                selected: false
                onTapped: ctl.authenticatorTapped()
            }
            SignInButton {
                objectName: "continueButton"
                iconName: "arrow_forward"
                text: "Continue to Verification"
                onClicked: Router.pushScreenPage("TwoFactorScreen", "features/auth/screens/TwoFactorScreen.qml", ctl.codeScreenArguments())
            }
        }
    }
}
