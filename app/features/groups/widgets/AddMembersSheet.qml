pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// People who can join the group, ticked in order; "Add (n)" adds them.
Drawer {
    id: sheet
    required property var controller
    // Ids in the order they were ticked.
    property var picked: []

    objectName: "addMembersSheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: (parent ? parent.height : 600) * 0.65
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 28
    }

    function openSheet() {
        sheet.picked = [];
        sheet.open();
    }
    function toggle(id) {
        const next = sheet.picked.slice();
        const at = next.indexOf(id);
        if (at >= 0)
            next.splice(at, 1);
        else
            next.push(id);
        sheet.picked = next;
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: NoluTheme.spaceLg
        spacing: NoluTheme.spaceSm
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40
            height: 4
            radius: 2
            color: NoluTheme.tDivider
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "Add Members"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            NoluFilledButton {
                objectName: "addPickedButton"
                visible: sheet.picked.length > 0
                text: "Add (" + sheet.picked.length + ")"
                onClicked: {
                    const ids = sheet.picked;
                    sheet.close();
                    sheet.controller.addMembers(ids);
                }
            }
        }
        Text {
            objectName: "noCandidates"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: NoluTheme.spaceXl
            visible: list.count === 0
            text: "No new contacts to add"
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
        }
        ListView {
            id: list
            objectName: "candidateList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.controller.candidates
            delegate: ItemDelegate {
                id: row
                required property string id
                required property string name
                required property string subtitle
                required property string photo
                readonly property bool ticked: sheet.picked.indexOf(row.id) >= 0
                objectName: "candidate_" + id
                width: ListView.view.width
                implicitHeight: 60
                onClicked: sheet.toggle(row.id)
                background: Rectangle {
                    color: row.hovered ? NoluTheme.tSurface : "transparent"
                }
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceMd
                    NoluAvatar {
                        image: row.photo
                        name: row.name
                        radius: 20
                        tapToView: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.DemiBold
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: row.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textCaption
                        }
                    }
                    CheckBox {
                        checked: row.ticked
                        onClicked: sheet.toggle(row.id)
                    }
                }
            }
        }
    }
}
