import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The frame of a settings page: the app bar (back while something lies
// beneath) and one scrolling column of content, at most 720 px wide.
NoluPage {
    id: page
    default property alias pageContent: column.data
    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: page.title
        showBack: Router.depth > 1 && page.StackView.view !== null
        onBack: Router.popPage()
    }
    Flickable {
        id: flick
        objectName: "pageScroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * NoluTheme.spaceLg
        clip: true
        ScrollBar.vertical: ScrollBar {
        }
        ColumnLayout {
            id: column
            width: Math.min(flick.width - 2 * NoluTheme.spaceLg, 720)
            x: (flick.width - width) / 2
            y: NoluTheme.spaceLg
            spacing: 0
        }
    }
}
