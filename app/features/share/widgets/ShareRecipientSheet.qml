pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The bottom sheet that sends shared content to a picked conversation. It
// covers the window, starts at 85 % of its height (50 % to 95 % by dragging)
// and removes itself when it closes. A layer of the overlay, so a photo
// opened from it shows above it and the keys stay in it.
Popup {
    id: sheet

    property var content: ({})
    readonly property alias controller: ctl

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    // Escape closes it, unless it is sending.
    closePolicy: ctl.sending ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: null
    onClosed: sheet.destroy()

    contentItem: Item {
        objectName: "shareRecipientSheet"

        function close() {
            sheet.close();
        }

        ShareRecipientController {
            id: ctl
            content: sheet.content
            Component.onCompleted: load()
            onCloseRequested: sheet.close()
            onFailed: message => SnackBarHost.showSnackBar({
                        "message": message,
                        "background": "#EA0038",
                        "textColor": "white"
                    })
        }

        // Dims the screen; a tap outside closes the sheet unless it is sending.
        Rectangle {
            anchors.fill: parent
            color: "#66000000"
            MouseArea {
                anchors.fill: parent
                onClicked: if (!ctl.sending)
                    sheet.close()
            }
        }

        Rectangle {
            id: panel
            objectName: "sharePanel"
            property real fraction: 0.85
            width: parent.width
            height: parent.height * fraction
            anchors.bottom: parent.bottom
            radius: 28
            color: NoluTheme.tSurface
            // Square bottom corners under the rounded top ones.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 28
                color: parent.color
            }
            MouseArea {
                anchors.fill: parent
            } // keeps taps inside the sheet

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                // Drag handle: moves the top edge between 50 % and 95 %.
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 36
                    height: 4
                    radius: 2
                    color: NoluTheme.tHint
                    DragHandler {
                        target: null
                        yAxis.enabled: true
                        xAxis.enabled: false
                        property real startFraction: panel.fraction
                        onActiveChanged: if (active)
                            startFraction = panel.fraction
                        onTranslationChanged: panel.fraction = Math.max(0.5, Math.min(0.95, startFraction - translation.y / sheet.height))
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    NoluIcon {
                        name: "share"
                        color: NoluTheme.tPrimary
                    }
                    Label {
                        text: "Share to NOLU Chat"
                        font.pixelSize: 18
                        font.bold: true
                        color: NoluTheme.tText
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "statusText"
                        visible: ctl.sending
                        text: ctl.statusText
                        color: NoluTheme.tTextSec
                    }
                    BusyIndicator {
                        visible: ctl.sending
                        running: ctl.sending
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: previewRow.implicitHeight + 16
                    radius: 12
                    color: NoluTheme.tCard
                    RowLayout {
                        id: previewRow
                        anchors.fill: parent
                        anchors.margins: 8
                        Item {
                            implicitWidth: 48
                            implicitHeight: 48
                            Image {
                                objectName: "previewImage"
                                anchors.fill: parent
                                visible: ctl.previewKind === "image"
                                source: visible ? ctl.previewUrl : ""
                                fillMode: Image.PreserveAspectCrop
                                sourceSize: Images.pixelSize(96, 96)
                                asynchronous: true
                            }
                            NoluIcon {
                                anchors.centerIn: parent
                                visible: ctl.previewKind !== "image"
                                name: ctl.previewKind === "file" ? "insert_drive_file" : "notes"
                                size: NoluTheme.iconLg
                                color: NoluTheme.tTextSec
                            }
                        }
                        TextArea {
                            objectName: "captionField"
                            Layout.fillWidth: true
                            placeholderText: "Add a caption / note..."
                            text: ctl.caption
                            wrapMode: TextEdit.Wrap
                            background: null
                            onTextChanged: ctl.caption = text
                            Layout.maximumHeight: font.pixelSize * 3.2
                        }
                    }
                }

                TextField {
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: "Search chats or groups..."
                    leftPadding: 36
                    onTextChanged: ctl.setSearchText(text)
                    NoluIcon {
                        name: "search"
                        size: NoluTheme.iconSm + 2
                        color: NoluTheme.tHint
                        anchors.verticalCenter: parent.verticalCenter
                        x: NoluTheme.spaceSm
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: ctl.loading
                        visible: ctl.loading
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: !ctl.loading && ctl.errorText.length > 0
                        text: ctl.errorText
                        color: NoluTheme.tTextSec
                    }
                    Label {
                        anchors.centerIn: parent
                        visible: !ctl.loading && ctl.errorText.length === 0 && list.count === 0
                        text: "No conversations found"
                        color: NoluTheme.tTextSec
                    }
                    ListView {
                        id: list
                        objectName: "conversationList"
                        anchors.fill: parent
                        clip: true
                        model: ctl.conversations
                        visible: !ctl.loading && ctl.errorText.length === 0
                        delegate: ItemDelegate {
                            id: row
                            required property int index
                            required property string displayName
                            required property string avatar
                            required property string subtitle
                            width: ListView.view.width
                            enabled: !ctl.sending
                            onClicked: ctl.sendToRow(index)
                            contentItem: RowLayout {
                                spacing: 12
                                NoluAvatar {
                                    radius: 22
                                    image: row.avatar
                                    name: row.displayName
                                    tapToView: true
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        text: row.displayName
                                        font.bold: true
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        color: NoluTheme.tText
                                    }
                                    Label {
                                        text: row.subtitle
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        Layout.fillWidth: true
                                        color: NoluTheme.tHint
                                    }
                                }
                                NoluIcon {
                                    name: "send"
                                    color: NoluTheme.tPrimary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
