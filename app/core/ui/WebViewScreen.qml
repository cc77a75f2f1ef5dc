import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The web page screen. The page itself opens in the user's browser; the
// screen keeps the title, the address and a reload that opens it again.
NoluPage {
    id: page
    property string address

    WebViewController {
        id: web
        address: page.address
    }

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: web.title
        subtitle: web.address
        showBack: Router.depth > 1
        onBack: Router.popPage()
        NoluIconButton {
            objectName: "reloadButton"
            iconName: "refresh"
            iconColor: NoluTheme.tTextSec
            onClicked: web.reload()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ProgressBar {
            Layout.fillWidth: true
            visible: web.progress < 100
            value: web.progress / 100
            background: Item {
                implicitHeight: 3
            }
            contentItem: Rectangle {
                implicitHeight: 3
                width: parent ? parent.width * web.progress / 100 : 0
                color: "#008069"
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            color: NoluTheme.tTextSec
            text: web.opened ? "Opened in your browser:\n" + web.pageAddress : "The page could not be opened:\n" + web.pageAddress
        }
    }
}
