import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Nolu.App

// One row of the status list: a ringed avatar, a title and the time text.
// ring: "own" (a status of one's own), "new" (something unseen), "plain"
// (all seen) or "none".
AbstractButton {
    id: row
    property string title
    property string subtitle
    property string photo
    property string avatarName
    property real avatarRadius: 22
    property string ring: "none"
    property bool showAddBadge: false

    implicitHeight: 72
    hoverEnabled: true

    background: Rectangle {
        color: NoluTheme.tText
        opacity: row.down ? 0.08 : row.hovered ? 0.04 : 0
    }

    contentItem: Item {
        Item {
            id: avatarBox
            x: NoluTheme.spaceLg
            anchors.verticalCenter: parent.verticalCenter
            width: row.avatarRadius * 2 + 8
            height: width

            // Something unseen: a gradient ring, drawn as a filled circle
            // under a background-coloured gap.
            Shape {
                anchors.fill: parent
                visible: row.ring === "new"
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: avatarBox.width
                        y2: avatarBox.height
                        GradientStop {
                            position: 0
                            color: NoluTheme.gradientStart
                        }
                        GradientStop {
                            position: 0.5
                            color: NoluTheme.gradientEnd
                        }
                        GradientStop {
                            position: 1
                            color: NoluTheme.tPrimary
                        }
                    }
                    startX: avatarBox.width / 2
                    startY: 0
                    PathArc {
                        x: avatarBox.width / 2
                        y: avatarBox.height
                        radiusX: avatarBox.width / 2
                        radiusY: radiusX
                    }
                    PathArc {
                        x: avatarBox.width / 2
                        y: 0
                        radiusX: avatarBox.width / 2
                        radiusY: radiusX
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                visible: row.ring !== "none"
                width: row.ring === "new" ? parent.width - 5 : parent.width
                height: width
                radius: width / 2
                color: row.ring === "new" ? NoluTheme.tBg : "transparent"
                border.width: row.ring === "new" ? 0 : row.ring === "own" ? 2.5 : 1.5
                border.color: row.ring === "own" ? NoluTheme.tPrimary : NoluTheme.tDivider
            }

            NoluAvatar {
                anchors.centerIn: parent
                radius: row.avatarRadius
                image: row.photo
                name: row.avatarName
            }

            Rectangle {
                visible: row.showAddBadge
                width: 20
                height: 20
                radius: 10
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: NoluTheme.tPrimary
                border.width: 2
                border.color: NoluTheme.tBg
                NoluIcon {
                    anchors.centerIn: parent
                    name: "add"
                    size: 14
                    color: NoluTheme.onPrimary
                }
            }
        }

        Column {
            anchors.left: avatarBox.right
            anchors.leftMargin: NoluTheme.spaceMd
            anchors.right: parent.right
            anchors.rightMargin: NoluTheme.spaceLg
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.DemiBold
                font.family: NoluTheme.fontFamily
            }
            Text {
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
                font.family: NoluTheme.fontFamily
            }
        }
    }
}
