// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick

// A box filled with a gradient from its top-left to its bottom-right corner
// (the saved-messages mark). Round boxes are a rotated circle, so their edge
// stays smooth; rounded squares are a path. Only the one in use is made, and
// only while the box is shown (the path, and the shapes module, by address).
Item {
    id: box
    property color from
    property color to
    property real radius: 0
    readonly property bool round: radius * 2 >= Math.min(width, height)

    Loader {
        anchors.fill: parent
        active: box.round && box.visible
        sourceComponent: Item {
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(box.width, box.height)
                height: width
                radius: width / 2
                rotation: -45
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: box.from
                    }
                    GradientStop {
                        position: 1
                        color: box.to
                    }
                }
            }
        }
    }
    Loader {
        id: path
        anchors.fill: parent
        active: !box.round && box.visible
        source: active ? Qt.resolvedUrl("GradientPathBox.qml") : ""
    }
    Binding {
        target: path.item
        property: "from"
        value: box.from
        when: path.status === Loader.Ready
    }
    Binding {
        target: path.item
        property: "to"
        value: box.to
        when: path.status === Loader.Ready
    }
    Binding {
        target: path.item
        property: "radius"
        value: box.radius
        when: path.status === Loader.Ready
    }
}
