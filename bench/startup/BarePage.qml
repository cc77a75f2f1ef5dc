import QtQuick
import QtQuick.Controls

Page {
    title: "Bare window"
    ListView {
        anchors.fill: parent
        model: 1000
        delegate: ItemDelegate {
            required property int index
            width: ListView.view.width
            text: "Row " + index
        }
    }
}
