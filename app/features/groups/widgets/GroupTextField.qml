import QtQuick
import QtQuick.Controls
import Nolu.App

// A themed text field for the group and lock screens: surface fill, thin
// divider border, primary while focused.
TextField {
    id: field
    placeholderTextColor: NoluTheme.tHint
    color: NoluTheme.tText
    font.pixelSize: NoluTheme.textBodyLarge
    implicitHeight: 44
    background: Rectangle {
        radius: NoluTheme.radiusSm
        color: NoluTheme.tSurface
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
    }
}
