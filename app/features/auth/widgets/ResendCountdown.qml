import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The resend row: a message icon, then "<countdownPrefix> <seconds> s" while
// `seconds` is above 0, else a text button `actionText`.
RowLayout {
    id: root
    property int seconds: 0
    property bool busy: false
    property string countdownPrefix: "Resend SMS in"
    property string actionText: "Resend SMS"
    signal resend

    spacing: NoluTheme.spaceSm
    NoluIcon {
        name: "message"
        size: NoluTheme.iconSm
        color: root.seconds > 0 ? NoluTheme.tHint : NoluTheme.tPrimary
    }
    Text {
        objectName: "resendCountdownText"
        visible: root.seconds > 0
        text: root.countdownPrefix + " " + root.seconds + " s"
        color: NoluTheme.tHint
        font.pixelSize: NoluTheme.textBody
    }
    NoluTextButton {
        objectName: "resendButton"
        visible: root.seconds <= 0
        enabled: !root.busy
        text: root.actionText
        onClicked: root.resend()
    }
}
