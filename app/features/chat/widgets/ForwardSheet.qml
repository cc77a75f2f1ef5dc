pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Picks the conversation a message is forwarded to, from the list as it was
// when the sheet opened; dragged between 40 % and 90 % of the window height.
Drawer {
    id: sheet
    objectName: "forwardSheet"
    property MessageOptionsController controller
    property real heightFraction: 0.6
    readonly property bool empty: !controller || controller.forwardTargets.length === 0

    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 600) * heightFraction
    onAboutToShow: heightFraction = 0.6
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 20
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 24
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: NoluTheme.tDivider
            }
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startFraction: 0.6
                onActiveChanged: if (active)
                    startFraction = sheet.heightFraction
                onTranslationChanged: {
                    const h = sheet.parent ? sheet.parent.height : 600;
                    sheet.heightFraction = Math.max(0.4, Math.min(0.9, startFraction - translation.y / h));
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceSm
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: "forward"
                color: NoluTheme.tPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Forward to..."
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
            }
            NoluIconButton {
                objectName: "forwardClose"
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                Accessible.name: "Close"
                onClicked: sheet.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: NoluTheme.tDivider
        }

        Text {
            objectName: "forwardEmpty"
            visible: sheet.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "No conversations to forward to"
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
            font.family: NoluTheme.fontFamily
        }
        ListView {
            objectName: "forwardList"
            visible: !sheet.empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.controller ? sheet.controller.forwardTargets : []
            delegate: ItemDelegate {
                id: forwardRow
                required property var modelData
                required property int index
                objectName: "forwardTarget_" + index
                background: Rectangle {
                    color: forwardRow.down ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
                }
                width: ListView.view.width
                leftPadding: NoluTheme.spaceLg
                rightPadding: NoluTheme.spaceLg
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceMd
                    NoluAvatar {
                        image: forwardRow.modelData.avatar
                        name: forwardRow.modelData.name
                        radius: 20
                        tapToView: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: forwardRow.modelData.name
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.family: NoluTheme.fontFamily
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: forwardRow.modelData.lastMessage
                            color: NoluTheme.tHint
                            font.pixelSize: NoluTheme.textCaption
                            font.family: NoluTheme.fontFamily
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                        }
                    }
                }
                onClicked: {
                    sheet.close();
                    sheet.controller.forwardTo(modelData.id);
                }
            }
        }
    }
}
