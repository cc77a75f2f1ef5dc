import QtQuick
import QtQuick.Controls
import Nolu.App

// The shell of an options sheet. On a wide window it opens as a compact menu
// at the pointer (or, opened from the keyboard, near the middle); on a narrow
// one as a sheet along the bottom edge.
Popup {
    id: popup
    // Where the menu stands when compact; set by open().
    property point anchorPoint: Qt.point(-1, -1)
    property real compactWidth: 320
    property color sheetColor: NoluTheme.tCard
    readonly property bool compact: !!parent && parent.width >= 800
    readonly property real edgeMargin: NoluTheme.spaceSm

    parent: Overlay.overlay
    modal: true
    dim: !compact
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: compact ? compactWidth : (parent ? parent.width : 400)
    x: !compact || !parent ? 0 : anchorPoint.x < 0 ? (parent.width - width) / 2 : Math.max(edgeMargin, Math.min(anchorPoint.x, parent.width - width - edgeMargin))
    y: !parent ? 0 : !compact ? parent.height - height : anchorPoint.y < 0 ? (parent.height - height) / 2 : Math.max(edgeMargin, Math.min(anchorPoint.y, parent.height - height - edgeMargin))

    onAboutToShow: anchorPoint = parent ? PointerPosition.lastPressIn(parent) : Qt.point(-1, -1)

    background: Rectangle {
        objectName: "optionsBackground"
        color: popup.sheetColor
        radius: popup.compact ? NoluTheme.radiusMd : 20
        border.width: popup.compact ? 1 : 0
        border.color: NoluTheme.tDivider
        // The bottom corners of a sheet sit on the window's edge.
        Rectangle {
            visible: !popup.compact
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 120
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 100
        }
    }
}
