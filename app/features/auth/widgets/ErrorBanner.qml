import QtQuick
import QtQuick.Layouts
import Nolu.App

// A failure shown under the fields: error-container box, icon, text. Hidden
// while `text` is empty.
Rectangle {
    id: banner
    property string text

    visible: text.length > 0
    implicitHeight: visible ? row.implicitHeight + 24 : 0
    implicitWidth: 320
    radius: 12
    color: NoluTheme.isDark ? Qt.rgba(0.58, 0.11, 0.11, 0.45) : "#FDECEA"
    border.width: 1
    border.color: Qt.rgba(NoluTheme.error.r, NoluTheme.error.g, NoluTheme.error.b, 0.35)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 20; implicitHeight: 20; radius: 10
            color: NoluTheme.error
            Text {
                anchors.centerIn: parent
                text: "!"
                color: NoluTheme.onError
                font.pixelSize: 13
                font.weight: Font.Black
            }
        }
        Text {
            objectName: "errorBannerText"
            Layout.fillWidth: true
            text: banner.text
            color: NoluTheme.isDark ? "#FFDAD6" : "#8C1D18"
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
