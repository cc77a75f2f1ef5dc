import QtQuick
import Nolu.App

// One icon: a glyph of the Material Icons font, chosen by its ligature name
// ("arrow_back", "lock"...). Every icon of the app is drawn through this item.
Item {
    id: root
    property string name
    property int size: NoluTheme.iconMd
    property color color: NoluTheme.tText

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: root.name
        color: root.color
        font.family: NoluTheme.iconFontFamily
        font.pixelSize: root.size
        textFormat: Text.PlainText
        renderType: Text.QtRendering
    }
}
