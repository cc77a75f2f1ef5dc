pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// An alert dialog with a title, a text and a row of text buttons; tells
// which button closed it (an empty id when dismissed).
Dialog {
    id: dialog
    objectName: "choiceDialog"

    property string titleText
    property string bodyText
    property color backgroundColor: "#1A1A2E"
    property color titleColor: "white"
    property color bodyColor: Qt.rgba(1, 1, 1, 0.7)
    property var buttons: []
    property string answer: ""
    signal chosen(string id)

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 400)
    padding: 24
    topPadding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: dialog.backgroundColor
        radius: 28
    }
    header: Label {
        objectName: "dialogTitle"
        text: dialog.titleText
        color: dialog.titleColor
        font.pixelSize: 20
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        padding: 24
        bottomPadding: 8
    }
    contentItem: Label {
        objectName: "dialogText"
        text: dialog.bodyText
        color: dialog.bodyColor
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
    footer: Item {
        implicitHeight: row.implicitHeight + 16
        Row {
            id: row
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            spacing: 8
            Repeater {
                model: dialog.buttons
                delegate: Button {
                    id: choice
                    required property var modelData
                    objectName: "dialogButton_" + modelData.id
                    text: modelData.label
                    flat: true
                    contentItem: Label {
                        text: choice.text
                        color: choice.modelData.color !== undefined ? choice.modelData.color : "white"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: "transparent"
                    }
                    onClicked: {
                        dialog.answer = modelData.id;
                        dialog.close();
                    }
                }
            }
        }
    }
    onClosed: chosen(answer)
}
