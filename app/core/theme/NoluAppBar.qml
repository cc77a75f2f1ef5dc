import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// App bar: surface container, no elevation, title 20/700 not centred.
ToolBar {
    id: bar
    property string title
    property string subtitle
    property bool showBack: false
    // A screen with its own page colour (the QR scanner's black) sets these.
    property color barColor: NoluTheme.tSurface
    property color titleColor: NoluTheme.tText
    property color iconColor: NoluTheme.tTextSec
    signal back
    default property alias actions: actionRow.data

    implicitHeight: 56
    background: Rectangle {
        objectName: "appBarBackground"
        color: bar.barColor
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? NoluTheme.spaceXs : NoluTheme.spaceLg
        anchors.rightMargin: NoluTheme.spaceSm
        spacing: NoluTheme.spaceSm
        NoluIconButton {
            objectName: "backButton"
            visible: bar.showBack
            iconName: "arrow_back"
            iconColor: bar.iconColor
            onClicked: bar.back()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                objectName: "appBarTitle"
                text: bar.title
                color: bar.titleColor
                font.pixelSize: bar.subtitle.length > 0 ? 15 : 20
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                Layout.fillWidth: true
                visible: bar.subtitle.length > 0
                text: bar.subtitle
                color: NoluTheme.tHint
                font.pixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Row {
            id: actionRow
            spacing: NoluTheme.spaceXs
        }
    }
}
