import QtQuick
import QtQuick.Controls

// A page of the router. Covered by another page it is hidden, its header with
// it, and Page would then hand the header's room to the content: a list
// scrolled to its end would be pushed back by that much and come back off its
// place. The content keeps one height whether the page shows or not.
Page {
    id: page
    default property alias pageBody: body.data

    contentItem: Item {
        Item {
            id: body
            width: parent.width
            readonly property bool headerRoom: page.header !== null && (page.header.visible || !page.visible)
            height: page.availableHeight - (body.headerRoom ? page.header.height : 0)
        }
    }
}
