import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// An icon in a tinted circle, a small label above the value; not tappable.
RowLayout {
    id: row
    property string iconName
    property string label
    property string value
    property color accent: NoluTheme.tPrimary
    spacing: NoluTheme.spaceMd
    Rectangle {
        implicitWidth: 36
        implicitHeight: 36
        radius: 18
        color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.14)
        NoluIcon {
            anchors.centerIn: parent
            name: row.iconName
            size: NoluTheme.iconSm
            color: row.accent
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: row.label
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textCaption
        }
        Label {
            // The value is the user's own text.
            readonly property bool holdsContent: true
            objectName: "infoValue_" + row.label
            Layout.fillWidth: true
            text: row.value
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.WordWrap
        }
    }
}
