pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A row's options: lock or unlock, archive or unarchive, delete.
OptionsPopup {
    id: sheet
    property string conversationId
    property bool locked: false
    property bool archived: false
    signal lockChosen
    signal archiveChosen
    signal deleteChosen

    objectName: "tileOptionsSheet"
    compactWidth: 260
    height: column.implicitHeight + (compact ? NoluTheme.spaceSm : NoluTheme.spaceLg) * 2

    component OptionRow: ItemDelegate {
        id: option
        property string iconName
        property color iconColor
        property color textColor: NoluTheme.tText
        property bool strong: false
        Layout.fillWidth: true
        implicitHeight: sheet.compact ? 40 : 52
        contentItem: RowLayout {
            spacing: NoluTheme.spaceLg
            NoluIcon {
                Layout.leftMargin: NoluTheme.spaceSm
                name: option.iconName
                color: option.iconColor
            }
            Text {
                Layout.fillWidth: true
                text: option.text
                font.pixelSize: sheet.compact ? NoluTheme.textBody : NoluTheme.textBodyLarge
                font.family: NoluTheme.fontFamily
                font.weight: option.strong ? Font.Bold : Font.Normal
                color: option.textColor
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: sheet.compact ? NoluTheme.spaceSm : NoluTheme.spaceLg
        spacing: 0
        OptionRow {
            objectName: "lockOption"
            text: sheet.locked ? "Unlock Chat" : "Lock Chat"
            iconName: sheet.locked ? "lock_open" : "lock"
            iconColor: NoluTheme.saffron
            onClicked: {
                sheet.close();
                sheet.lockChosen();
            }
        }
        OptionRow {
            objectName: "archiveOption"
            text: sheet.archived ? "Unarchive Chat" : "Archive Chat"
            iconName: sheet.archived ? "unarchive" : "archive"
            iconColor: NoluTheme.tPrimary
            onClicked: {
                sheet.close();
                sheet.archiveChosen();
            }
        }
        OptionRow {
            objectName: "deleteOption"
            text: "Delete Chat"
            iconName: "delete"
            iconColor: NoluTheme.tError
            textColor: NoluTheme.tError
            strong: true
            onClicked: {
                sheet.close();
                sheet.deleteChosen();
            }
        }
    }
}
