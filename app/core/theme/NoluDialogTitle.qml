import QtQuick
import QtQuick.Controls
import Nolu.App

// A dialog's title, 20/700 on surface, drawn over the dialog's own surface
// (the plain header would lay a band of the window colour over it).
Label {
    objectName: "dialogTitle"
    visible: text.length > 0
    color: NoluTheme.tText
    font.pixelSize: 20
    font.weight: Font.Bold
    font.family: NoluTheme.fontFamily
    elide: Text.ElideRight
    padding: NoluTheme.spaceXl
    bottomPadding: 0
}
