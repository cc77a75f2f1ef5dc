import QtQuick
import QtQuick.Controls
import Nolu.App

// The sign-in screens' transparent app bar: a back arrow and a centred title.
ToolBar {
    id: bar
    property string title
    property bool showBack: true
    signal back

    implicitHeight: 56
    background: Item {
    }

    NoluIconButton {
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: NoluTheme.spaceXs
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow_back"
        onClicked: bar.back()
    }
    Label {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * 56)
        text: bar.title
        color: NoluTheme.tText
        font.pixelSize: NoluTheme.textTitle
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
}
