pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The options sheet of one message of the open chat and the sheets and
// dialogs it leads to. The chat screen holds one and opens it for a pressed
// message with openFor(messageId, isMine); "Reply" comes back as replyRequested.
Item {
    id: root

    property string conversationId
    // The screen's quick reaction slots, read once when the sheet is made.
    readonly property alias quickReactions: quick
    readonly property alias controller: ctl

    signal replyRequested(string messageId)
    // A failed message of the user's: send it again.
    signal retryRequested(string messageId)
    // The message never reached the service: no reactions, and Delete only
    // removes this device's copy, without asking.
    readonly property bool unsent: ctl.entries.indexOf("retry") >= 0 // qmllint disable type

    function openFor(messageId, isMine) {
        if (!ctl.open(messageId, isMine))
            return false;
        sheet.open();
        return true;
    }
    function close() {
        sheet.close();
    }

    MessageOptionsController {
        id: ctl
        conversationId: root.conversationId
    }
    QuickReactions {
        id: quick
    }

    readonly property var entryLooks: ({
            "retry": {
                "icon": "refresh",
                "label": "Retry"
            },
            "reply": {
                "icon": "reply",
                "label": "Reply"
            },
            "copy": {
                "icon": "content_copy",
                "label": "Copy"
            },
            "forward": {
                "icon": "forward",
                "label": "Forward"
            },
            "save": {
                "icon": "download",
                "label": "Save / Download Media"
            },
            "edit": {
                "icon": "edit",
                "label": "Edit Message"
            },
            "delete": {
                "icon": "delete",
                "label": "Delete"
            }
        })

    function act(key) {
        sheet.close();
        switch (key) {
        case "retry":
            root.retryRequested(ctl.messageId);
            break;
        case "reply":
            root.replyRequested(ctl.messageId);
            break;
        case "copy":
            ctl.copy();
            break;
        case "forward":
            ctl.takeForwardTargets();
            forwardSheet.open();
            break;
        case "save":
            ctl.saveMedia();
            break;
        case "edit":
            editDialog.openWith(ctl.messageText);
            break;
        case "delete":
            if (root.unsent)
                ctl.deleteMessage();
            else
                deleteDialog.open();
            break;
        }
    }

    OptionsPopup {
        id: sheet
        objectName: "messageOptionsSheet"
        property bool popped: false
        compactWidth: 360
        height: column.implicitHeight
        onAboutToShow: popped = true
        onClosed: popped = false

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Rectangle {
                visible: !sheet.compact
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: NoluTheme.spaceSm + 2
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: NoluTheme.tDivider
            }

            RowLayout {
                objectName: "reactionRow"
                visible: !root.unsent
                Layout.fillWidth: true
                Layout.margins: NoluTheme.spaceLg
                spacing: NoluTheme.spaceXs
                Repeater {
                    model: quick.emojis
                    delegate: Item {
                        id: slot
                        required property string modelData
                        required property int index
                        readonly property bool chosen: ctl.chosenEmojis.indexOf(modelData) >= 0 // qmllint disable type
                        objectName: "reaction_" + index
                        Layout.fillWidth: true
                        implicitHeight: 44
                        Rectangle {
                            anchors.centerIn: parent
                            width: 44
                            height: 44
                            radius: 22
                            color: slot.chosen ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.22) : "transparent"
                            border.width: slot.chosen ? 2 : 0
                            border.color: NoluTheme.tPrimary
                            scale: sheet.popped ? 1 : 0.3
                            Behavior on scale  {
                                NumberAnimation {
                                    duration: 200
                                    easing.type: Easing.OutBack
                                }
                            }
                            Text {
                                anchors.centerIn: parent
                                text: slot.modelData
                                font.pixelSize: 26
                                textFormat: Text.PlainText
                            }
                        }
                        TapHandler {
                            onTapped: {
                                sheet.close();
                                ctl.toggleReaction(slot.modelData);
                            }
                        }
                    }
                }
                Item {
                    objectName: "tuneReactions"
                    implicitWidth: 44
                    implicitHeight: 44
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12)
                        NoluIcon {
                            anchors.centerIn: parent
                            name: "tune"
                            color: NoluTheme.tPrimary
                        }
                    }
                    TapHandler {
                        onTapped: {
                            sheet.close();
                            editorSheet.openFor(quick);
                        }
                    }
                }
            }

            Rectangle {
                visible: !root.unsent
                Layout.fillWidth: true
                implicitHeight: 1
                color: NoluTheme.tDivider
            }

            Repeater {
                model: ctl.entries.filter(key => key !== "reactions") // qmllint disable type
                delegate: ItemDelegate {
                    id: entry
                    required property string modelData
                    readonly property bool danger: modelData === "delete"
                    objectName: "entry_" + modelData
                    background: Rectangle {
                        color: entry.down ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
                    }
                    Layout.fillWidth: true
                    leftPadding: NoluTheme.spaceXl
                    contentItem: RowLayout {
                        spacing: NoluTheme.spaceLg
                        NoluIcon {
                            name: root.entryLooks[entry.modelData].icon
                            color: entry.danger ? NoluTheme.tError : NoluTheme.tTextSec
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.entryLooks[entry.modelData].label
                            color: entry.danger ? NoluTheme.tError : NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.family: NoluTheme.fontFamily
                        }
                    }
                    onClicked: root.act(modelData)
                }
            }
            Item {
                implicitHeight: NoluTheme.spaceLg
            }
        }
    }

    ForwardSheet {
        id: forwardSheet
        controller: ctl
    }
    EditMessageDialog {
        id: editDialog
        controller: ctl
    }
    DeleteMessageDialog {
        id: deleteDialog
        controller: ctl
    }
    QuickReactionsEditorSheet {
        id: editorSheet
    }
}
