pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A screen whose own issue has not built it yet: shows its name, the
// arguments the route table built it with, and the routes it leads to.
NoluPage {
    id: page
    property string name
    property var args: ({})
    property var links: []

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: page.name
        showBack: Router.depth > 1
        onBack: Router.popPage()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            objectName: "placeholderName"
            text: page.name
            color: NoluTheme.tText
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        Label {
            text: "Placeholder screen"
            color: NoluTheme.tHint
            font.pixelSize: 14
        }
        Repeater {
            model: Object.keys(page.args)
            delegate: Label {
                required property string modelData
                text: modelData + ": " + JSON.stringify(page.args[modelData])
                color: NoluTheme.tTextSec
                font.pixelSize: 14
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: page.links
                delegate: NoluOutlinedButton {
                    required property string modelData
                    text: modelData
                    onClicked: Router.pushPage(modelData)
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
