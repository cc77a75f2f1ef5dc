import QtQuick
import QtQuick.Controls
import Nolu.App

// The app's menu: drawn from the theme in both themes (the style's own menu
// is light, with a thin black border and the default font).
Menu {
    id: menu
    background: Rectangle {
        implicitWidth: 200
        color: NoluTheme.tCard
        radius: NoluTheme.radiusSm
        border.color: NoluTheme.tDivider
    }
}
