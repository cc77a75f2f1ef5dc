import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The group's name, description and photo, for admins.
Drawer {
    id: sheet
    required property var controller

    objectName: "editGroupSheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: column.implicitHeight + NoluTheme.spaceLg * 2
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    function openSheet() {
        sheet.controller.discardPickedPhoto();
        nameField.text = sheet.controller.groupText("name");
        descriptionField.text = sheet.controller.groupText("description");
        sheet.open();
    }

    ColumnLayout {
        id: column
        x: NoluTheme.spaceLg
        y: NoluTheme.spaceMd
        width: parent.width - NoluTheme.spaceLg * 2
        spacing: NoluTheme.spaceMd
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40
            height: 4
            radius: 2
            color: NoluTheme.tDivider
        }
        Text {
            text: "Edit Group"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
        }
        NoluOutlinedButton {
            objectName: "changePhotoButton"
            Layout.fillWidth: true
            enabled: !sheet.controller.saving
            text: "Change group photo"
            contentItem: RowLayout {
                spacing: NoluTheme.spaceSm
                opacity: parent.enabled ? 1 : 0.4
                Item {
                    Layout.fillWidth: true
                }
                NoluIcon {
                    name: "photo_camera"
                    size: NoluTheme.iconSm
                    color: NoluTheme.tPrimary
                }
                Text {
                    text: "Change group photo"
                    color: NoluTheme.tPrimary
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            onClicked: sheet.controller.pickPhoto()
        }
        // The picked photo waits here for Save, with what was typed.
        Image {
            objectName: "pickedGroupPhoto"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
            visible: sheet.controller.pickedPhoto.toString() !== ""
            source: sheet.controller.pickedPhoto
            sourceSize: Images.pixelSize(144, 144)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        RowLayout {
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: "group"
                color: NoluTheme.tHint
            }
            GroupTextField {
                id: nameField
                objectName: "groupNameField"
                Layout.fillWidth: true
                placeholderText: "Group Name"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
            }
        }
        RowLayout {
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: "info"
                color: NoluTheme.tHint
            }
            TextArea {
                id: descriptionField
                objectName: "groupDescriptionField"
                Layout.fillWidth: true
                Layout.preferredHeight: 2 * font.pixelSize * 1.6 + topPadding + bottomPadding
                placeholderText: "Description"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                wrapMode: TextEdit.Wrap
                font.pixelSize: NoluTheme.textBody
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.tSurface
                    border.width: 1
                    border.color: descriptionField.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                }
            }
        }
        NoluFilledButton {
            objectName: "saveGroupButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            Layout.bottomMargin: NoluTheme.spaceSm
            text: "Save Changes"
            busy: sheet.controller.saving
            enabled: !sheet.controller.saving
            onClicked: sheet.controller.saveDetails(nameField.text, descriptionField.text).then(function (saved) {
                    if (saved)
                        sheet.close();
                })
        }
    }
}
