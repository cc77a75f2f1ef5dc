import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A rounded search field with a leading icon and a clear button while it
// holds text.
TextField {
    id: field
    signal cleared
    leftPadding: NoluTheme.spaceXxl + NoluTheme.spaceSm
    rightPadding: NoluTheme.spaceXxl + NoluTheme.spaceSm
    color: NoluTheme.tText
    placeholderTextColor: NoluTheme.tHint
    font.pixelSize: NoluTheme.textBody
    background: Rectangle {
        implicitHeight: 44
        radius: NoluTheme.radiusXl
        color: NoluTheme.tCard
        border.width: field.activeFocus ? 1 : 0
        border.color: NoluTheme.tPrimary
    }
    NoluIcon {
        anchors.left: parent.left
        anchors.leftMargin: NoluTheme.spaceMd
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: NoluTheme.iconSm + 2
        color: NoluTheme.tHint
    }
    NoluIconButton {
        objectName: "clearSearch"
        anchors.right: parent.right
        anchors.rightMargin: NoluTheme.spaceXs
        anchors.verticalCenter: parent.verticalCenter
        visible: field.text.length > 0
        iconName: "close"
        iconSize: NoluTheme.iconSm
        iconColor: NoluTheme.tTextSec
        onClicked: {
            field.clear();
            field.cleared();
        }
    }
}
