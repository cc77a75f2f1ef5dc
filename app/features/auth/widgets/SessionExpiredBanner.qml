import QtQuick
import QtQuick.Layouts
import Nolu.App

// Across the top of the window while the service refuses the stored sign-in:
// what happened and a way to sign in again. Nothing else is taken away; the
// stored messages stay.
Rectangle {
    id: banner
    objectName: "sessionExpiredBanner"
    visible: SessionExpiry.expired
    implicitHeight: visible ? row.implicitHeight + NoluTheme.spaceSm * 2 : 0
    height: implicitHeight
    color: NoluTheme.tError

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: NoluTheme.spaceLg
        anchors.rightMargin: NoluTheme.spaceSm
        spacing: NoluTheme.spaceSm
        NoluIcon {
            name: "lock"
            color: NoluTheme.onError
            size: NoluTheme.iconSm
        }
        Text {
            objectName: "sessionExpiredText"
            Layout.fillWidth: true
            text: SessionExpiry.message
            color: NoluTheme.onError
            wrapMode: Text.Wrap
            font.pixelSize: NoluTheme.textBody
            font.weight: Font.DemiBold
            font.family: NoluTheme.fontFamily
        }
        NoluTextButton {
            objectName: "signInAgain"
            text: "Sign in again"
            textColor: NoluTheme.onError
            onClicked: SessionExpiry.signInAgain()
        }
    }
}
