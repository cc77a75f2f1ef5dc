import QtQuick
import QtQuick.Layouts
import Nolu.App

// The one error style of the sign-in screens: an error icon and the text on
// the error-container colour. While `text` is empty it keeps one line's
// height (`reserve`), so a message appearing never moves the button below it.
Item {
    id: banner
    property string text
    property bool reserve: true
    readonly property bool shown: text.length > 0

    implicitWidth: 320
    implicitHeight: shown ? box.implicitHeight : reserve ? 44 : 0
    visible: shown || reserve

    Rectangle {
        id: box
        objectName: "errorBanner"
        visible: banner.shown
        width: parent.width
        implicitHeight: row.implicitHeight + 2 * NoluTheme.spaceMd
        radius: NoluTheme.radiusMd
        color: NoluTheme.errorContainer

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: NoluTheme.spaceMd
            spacing: 10
            NoluIcon {
                Layout.alignment: Qt.AlignTop
                name: "error"
                size: 20
                color: NoluTheme.onErrorContainer
            }
            Text {
                objectName: "errorBannerText"
                Layout.fillWidth: true
                text: banner.text
                color: NoluTheme.onErrorContainer
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }
}
