import QtQuick
import Nolu.App

// A decorative chat bubble of the welcome picture: invisible at first, it
// fades and slides in sideways (own bubbles from the right) 600 ms plus its
// delay after it is created, for 500 ms.
Rectangle {
    id: bubble
    property string text
    property bool mine: false
    property int delay: 0
    property real shift: 0
    readonly property bool started: starter.triggered

    opacity: 0
    radius: 16
    // Fixed tones in both themes: the picture is the same on any background.
    color: mine ? NoluTheme.gradientEnd : "#334155"
    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 18
    transform: Translate {
        x: bubble.shift
    }

    Text {
        id: label
        // Sample chat text: its emoji are content, not icons.
        readonly property bool holdsContent: true
        anchors.centerIn: parent
        text: bubble.text
        color: NoluTheme.onMedia
        font.pixelSize: NoluTheme.textBody
        font.weight: Font.DemiBold
    }
    Timer {
        id: starter
        property bool triggered: false
        interval: 600 + bubble.delay
        running: true
        onTriggered: {
            triggered = true;
            entrance.start();
        }
    }
    ParallelAnimation {
        id: entrance
        NumberAnimation {
            target: bubble
            property: "opacity"
            from: 0
            to: 1
            duration: 500
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: bubble
            property: "shift"
            duration: 500
            easing.type: Easing.OutCubic
            from: (bubble.mine ? 0.3 : -0.3) * bubble.width
            to: 0
        }
    }
}
