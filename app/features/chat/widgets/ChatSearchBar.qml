import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Replaces the app bar while searching the loaded messages.
Rectangle {
    id: bar
    objectName: "chatSearchBar"
    property ChatScreenController controller
    implicitHeight: 56
    color: NoluTheme.tSurface

    function focusField() {
        field.forceActiveFocus();
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: NoluTheme.spaceXs
        anchors.rightMargin: NoluTheme.spaceLg
        ChatIconButton {
            objectName: "searchClose"
            iconName: "close"
            onClicked: {
                field.text = "";
                bar.controller.closeSearch();
            }
        }
        TextField {
            id: field
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: "Search messages..."
            placeholderTextColor: NoluTheme.tHint
            color: NoluTheme.tText
            background: null
            font.pixelSize: NoluTheme.textBodyLarge
            onTextChanged: bar.controller.searchQuery = text
        }
    }
}
