pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A new group: photo, subject and description, the chosen members, and the
// contact picker below them. The group's chat replaces this screen.
NoluPage {
    id: screen
    readonly property string name: "CreateGroupScreen"
    readonly property alias ctl: ctl

    objectName: "createGroupScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    CreateGroupController {
        id: ctl
        onNotice: (text, kind) => kind === "error" ? NoluToast.error(text) : NoluToast.info(text)
    }
    Component.onCompleted: ctl.start()
    function focusFirstField() {
        subjectField.forceActiveFocus();
        return true;
    }

    header: NoluAppBar {
        title: "New Group"
        subtitle: ctl.titleLine
        showBack: true
        onBack: Router.popPage()
        BusyIndicator {
            visible: ctl.creating
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
        NoluTextButton {
            objectName: "createButton"
            visible: !ctl.creating
            text: "Create"
            enabled: ctl.canCreate
            textColor: enabled ? NoluTheme.tPrimary : NoluTheme.tHint
            onClicked: ctl.create()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Photo, subject and description.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight + NoluTheme.spaceLg * 2
            color: NoluTheme.tSurface

            ColumnLayout {
                id: headerColumn
                x: NoluTheme.spaceLg
                y: NoluTheme.spaceLg
                width: parent.width - NoluTheme.spaceLg * 2
                spacing: NoluTheme.spaceMd

                RowLayout {
                    spacing: NoluTheme.spaceLg
                    Item {
                        objectName: "groupPhoto"
                        implicitWidth: 68
                        implicitHeight: 68
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: NoluTheme.tCard
                            clip: true
                            NoluIcon {
                                anchors.centerIn: parent
                                visible: !ctl.hasPhoto
                                name: "groups"
                                size: NoluTheme.iconLg
                                color: NoluTheme.tHint
                            }
                        }
                        // Rounded by the mask of its own circle: the picked file is square-cropped.
                        Image {
                            anchors.fill: parent
                            visible: ctl.hasPhoto
                            source: ctl.photoUrl
                            fillMode: Image.PreserveAspectCrop
                            sourceSize: Images.pixelSize(136, 136)
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 24
                            height: 24
                            radius: 12
                            color: NoluTheme.tPrimary
                            border.color: NoluTheme.tSurface
                            border.width: 2
                            NoluIcon {
                                anchors.centerIn: parent
                                name: "photo_camera"
                                size: 13
                                color: NoluTheme.onPrimary
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: avatarSheet.open()
                        }
                    }
                    GroupTextField {
                        id: subjectField
                        objectName: "subjectField"
                        Layout.fillWidth: true
                        placeholderText: "Group subject"
                        placeholderTextColor: NoluTheme.tHint
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                        maximumLength: 50
                        rightPadding: 40
                        text: ctl.subject
                        onTextEdited: ctl.subject = text
                        NoluIconButton {
                            visible: subjectField.text.length > 0
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "close"
                            iconSize: NoluTheme.iconSm
                            iconColor: NoluTheme.tHint
                            onClicked: ctl.subject = ""
                        }
                    }
                }
                RowLayout {
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        name: "description"
                        size: NoluTheme.iconSm
                        color: NoluTheme.tHint
                    }
                    TextArea {
                        id: descriptionField
                        objectName: "descriptionField"
                        Layout.fillWidth: true
                        Layout.maximumHeight: 2 * font.pixelSize * 1.6 + topPadding + bottomPadding
                        placeholderText: "Add group description (optional)"
                        placeholderTextColor: NoluTheme.tHint
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBody
                        wrapMode: TextEdit.Wrap
                        text: ctl.description
                        // The field stops at 200 characters.
                        onTextChanged: {
                            if (length > 200)
                                remove(200, length);
                            else if (text !== ctl.description)
                                ctl.description = text;
                        }
                    }
                }
            }
        }

        // The chosen members, in the order chosen. Its place stays while none
        // is chosen, so the first choice does not push the rows beneath the
        // pointer down.
        ListView {
            id: chips
            objectName: "memberChips"
            Layout.fillWidth: true
            Layout.preferredHeight: 84
            orientation: ListView.Horizontal
            leftMargin: NoluTheme.spaceMd
            spacing: NoluTheme.spaceSm
            model: ctl.selected
            clip: true
            delegate: Item {
                id: chip
                required property string id
                required property string name
                required property string photo
                objectName: "memberChip_" + id
                width: 64
                height: 84
                NoluAvatar {
                    id: chipAvatar
                    y: NoluTheme.spaceSm
                    anchors.horizontalCenter: parent.horizontalCenter
                    image: chip.photo
                    name: chip.name
                    radius: 24
                    tapToView: true
                }
                Rectangle {
                    x: chipAvatar.x + chipAvatar.width - 16
                    y: chipAvatar.y
                    width: 18
                    height: 18
                    radius: 9
                    color: NoluTheme.tHint
                    border.color: NoluTheme.tBg
                    border.width: 1.5
                    NoluIcon {
                        anchors.centerIn: parent
                        name: "close"
                        size: 12
                        color: NoluTheme.tBg
                    }
                }
                Text {
                    anchors.top: chipAvatar.bottom
                    anchors.topMargin: NoluTheme.spaceXs
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: chip.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textCaption
                }
                // Beneath the avatar: a tap on a shown photo opens the viewer instead.
                MouseArea {
                    objectName: "chipTap"
                    anchors.fill: parent
                    z: -1
                    onClicked: mouse => {
                        const p = mapToItem(chipAvatar, mouse.x, mouse.y);
                        if (!(chipAvatar.showsPhoto && chipAvatar.contains(p)))
                            ctl.toggle(chip.id);
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            Layout.topMargin: NoluTheme.spaceMd
            Layout.bottomMargin: NoluTheme.spaceXs
            Text {
                Layout.fillWidth: true
                text: "CONTACTS"
                color: NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textCaption
                font.weight: Font.Bold
                font.letterSpacing: 1.2
            }
            Text {
                objectName: "sectionLine"
                text: ctl.sectionLine
                color: NoluTheme.tHint
                font.pixelSize: NoluTheme.textCaption
            }
        }

        // The contact picker.
        TextField {
            id: searchField
            objectName: "contactSearch"
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            Layout.bottomMargin: NoluTheme.spaceSm
            implicitHeight: 42
            leftPadding: 40
            rightPadding: 40
            placeholderText: "Search contacts by name or number…"
            placeholderTextColor: NoluTheme.tHint
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textBody
            background: Rectangle {
                radius: 21
                color: NoluTheme.tCard
            }
            onTextChanged: ctl.search(text)
            NoluIcon {
                x: NoluTheme.spaceMd
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: NoluTheme.iconSm
                color: NoluTheme.tHint
            }
            NoluIconButton {
                visible: searchField.text.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconSize: NoluTheme.iconSm
                iconColor: NoluTheme.tHint
                onClicked: searchField.text = ""
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: ctl.loading
                running: visible
            }
            ColumnLayout {
                objectName: "noContacts"
                anchors.centerIn: parent
                visible: !ctl.loading && ctl.shown.count === 0
                spacing: NoluTheme.spaceSm
                NoluIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "person_search"
                    size: 48
                    color: NoluTheme.tHint
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "No contacts found"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textBody
                }
            }
            ListView {
                id: picker
                objectName: "contactList"
                anchors.fill: parent
                visible: !ctl.loading && count > 0
                clip: true
                model: ctl.shown
                bottomMargin: 88
                delegate: ItemDelegate {
                    id: row
                    required property string id
                    required property string name
                    required property string subtitle
                    required property string photo
                    required property bool chosen
                    objectName: "contactRow_" + id
                    width: ListView.view.width
                    implicitHeight: 64
                    onClicked: {
                        const p = rowAvatar.mapFromItem(row, row.pressX, row.pressY);
                        if (!(rowAvatar.showsPhoto && rowAvatar.contains(p)))
                            ctl.toggle(row.id);
                    }
                    background: Rectangle {
                        color: row.hovered ? NoluTheme.tCard : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: NoluTheme.spaceMd
                        Item {
                            Layout.leftMargin: NoluTheme.spaceSm
                            implicitWidth: 44
                            implicitHeight: 44
                            NoluAvatar {
                                id: rowAvatar
                                anchors.fill: parent
                                image: row.photo
                                name: row.name
                                radius: 22
                                tapToView: true
                            }
                            Rectangle {
                                visible: row.chosen
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                width: 18
                                height: 18
                                radius: 9
                                color: NoluTheme.tPrimary
                                border.color: NoluTheme.tBg
                                border.width: 1.5
                                NoluIcon {
                                    anchors.centerIn: parent
                                    name: "check"
                                    size: 12
                                    color: NoluTheme.onPrimary
                                }
                            }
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
                                font.weight: row.chosen ? Font.Bold : Font.DemiBold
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
                            objectName: "contactCheck"
                            checked: row.chosen
                            onClicked: ctl.toggle(row.id)
                        }
                    }
                }
            }
        }
    }

    RoundButton {
        objectName: "createFab"
        visible: ctl.canCreate
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: NoluTheme.spaceXl
        width: 56
        height: 56
        background: Rectangle {
            radius: width / 2
            color: NoluTheme.tPrimary
        }
        contentItem: Item {
            NoluIcon {
                anchors.centerIn: parent
                name: "check"
                color: NoluTheme.onPrimary
            }
        }
        onClicked: ctl.create()
    }

    Drawer {
        id: avatarSheet
        objectName: "groupIconSheet"
        edge: Qt.BottomEdge
        width: screen.width
        height: sheetColumn.implicitHeight + NoluTheme.spaceLg * 2
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }

        ColumnLayout {
            id: sheetColumn
            x: NoluTheme.spaceLg
            y: NoluTheme.spaceMd
            width: parent.width - NoluTheme.spaceLg * 2
            spacing: NoluTheme.spaceXs
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 40
                height: 4
                radius: 2
                color: NoluTheme.tDivider
            }
            Text {
                Layout.topMargin: NoluTheme.spaceSm
                text: "Group Icon"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            SheetRow {
                text: "Take Photo"
                iconName: "photo_camera"
                iconTint: NoluTheme.tPrimary
                // Without a camera the row has nothing to open.
                enabled: ImagePickerService.cameraAvailable
                onClicked: {
                    avatarSheet.close();
                    ctl.pickAvatar(ImagePickerService.Camera);
                }
            }
            SheetRow {
                text: "Choose from Gallery"
                iconName: "photo_library"
                onClicked: {
                    avatarSheet.close();
                    ctl.pickAvatar(ImagePickerService.Gallery);
                }
            }
            SheetRow {
                visible: ctl.hasPhoto
                text: "Remove Photo"
                iconName: "delete"
                tint: NoluTheme.tError
                onClicked: {
                    avatarSheet.close();
                    ctl.removePhoto();
                }
            }
        }
    }

    component SheetRow: ItemDelegate {
        id: sheetRow
        property string iconName
        property color tint: NoluTheme.tText
        property color iconTint: tint
        Layout.fillWidth: true
        implicitHeight: 52
        contentItem: RowLayout {
            spacing: NoluTheme.spaceLg
            opacity: sheetRow.enabled ? 1 : 0.4
            NoluIcon {
                Layout.leftMargin: NoluTheme.spaceSm
                name: sheetRow.iconName
                color: sheetRow.iconTint
            }
            Text {
                Layout.fillWidth: true
                text: sheetRow.text
                color: sheetRow.tint
                font.pixelSize: NoluTheme.textBodyLarge
            }
        }
    }
}
