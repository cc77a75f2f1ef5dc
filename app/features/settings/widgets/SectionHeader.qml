import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A section heading of the settings pages, shown in upper case.
Label {
    property string title
    Layout.fillWidth: true
    Layout.topMargin: NoluTheme.spaceXl
    Layout.bottomMargin: NoluTheme.spaceSm
    leftPadding: NoluTheme.spaceXs
    text: title.toUpperCase()
    color: NoluTheme.tPrimary
    font.pixelSize: NoluTheme.textCaption
    font.weight: Font.Bold
    font.letterSpacing: 1.0
}
