import QtQuick
import QtQuick.Layouts
import Nolu.App

// The chat's error with "Retry" and "Dismiss".
Item {
    id: banner
    property string text
    signal retry
    signal dismiss
    implicitHeight: row.implicitHeight + NoluTheme.spaceSm * 2

    // The error colour at 10 % over the screen's own surface, never over the
    // wallpaper: red text stays readable on a dark or busy wallpaper.
    Rectangle {
        objectName: "errorBannerBase"
        anchors.fill: parent
        color: NoluTheme.tSurface
    }
    Rectangle {
        anchors.fill: parent
        color: NoluTheme.tError
        opacity: 0.1
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: NoluTheme.spaceLg
        anchors.rightMargin: NoluTheme.spaceSm
        spacing: NoluTheme.spaceSm
        NoluIcon {
            name: "error_outline"
            color: NoluTheme.tError
            size: NoluTheme.iconSm + 2
        }
        Text {
            objectName: "errorBannerText"
            Layout.fillWidth: true
            text: banner.text
            color: NoluTheme.tError
            font.pixelSize: NoluTheme.textCaption + 1
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        ChatIconTextButton {
            objectName: "errorRetry"
            text: "Retry"
            tint: NoluTheme.tError
            onClicked: banner.retry()
        }
        ChatIconTextButton {
            objectName: "errorDismiss"
            text: "Dismiss"
            tint: NoluTheme.tError
            onClicked: banner.dismiss()
        }
    }
}
