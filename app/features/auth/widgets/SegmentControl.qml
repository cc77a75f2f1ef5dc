import QtQuick
import QtQuick.Layouts
import Nolu.App

// The rounded track of equal segments (SegmentButton children).
Rectangle {
    id: root
    default property alias segments: row.data

    implicitHeight: 48
    radius: NoluTheme.radiusMd
    color: NoluTheme.tSurface
    opacity: enabled ? 1 : 0.5

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: NoluTheme.spaceXs
        spacing: NoluTheme.spaceXs
    }
}
