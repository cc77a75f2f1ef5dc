pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The signed-in user's own profile ("/profile").
Page {
    id: page
    objectName: "profileScreen"
    property string name: "ProfileScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }

    ProfileController {
        id: ctl
        onSaved: editSheet.close()
    }

    function changeAvatar() {
        sourceSheet.open();
    }

    BusyIndicator {
        objectName: "profileSpinner"
        anchors.centerIn: parent
        visible: !ctl.hasUser
        running: visible
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: ctl.hasUser
        contentHeight: content.implicitHeight + 40
        clip: true

        ColumnLayout {
            id: content
            width: flick.width
            spacing: NoluTheme.spaceLg

            // Header
            Rectangle {
                objectName: "heroHeader"
                Layout.fillWidth: true
                implicitHeight: 280
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: NoluTheme.gradientStart
                    }
                    GradientStop {
                        position: 1
                        color: NoluTheme.gradientEnd
                    }
                }
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: NoluTheme.spaceSm
                    NoluIconButton {
                        objectName: "backButton"
                        iconName: "arrow_back"
                        iconColor: NoluTheme.onMedia
                        onClicked: Router.popPage()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    NoluIconButton {
                        objectName: "editButton"
                        iconName: "edit"
                        iconColor: NoluTheme.onMedia
                        ToolTip.visible: hovered
                        ToolTip.text: "Edit Profile"
                        onClicked: editSheet.openFor()
                    }
                    NoluIconButton {
                        objectName: "settingsButton"
                        iconName: "settings"
                        iconColor: NoluTheme.onMedia
                        ToolTip.visible: hovered
                        ToolTip.text: "Settings"
                        onClicked: Router.pushPage("/settings")
                    }
                }
                ColumnLayout {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: NoluTheme.spaceLg
                    width: parent.width - 2 * NoluTheme.spaceXl
                    spacing: NoluTheme.spaceSm
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 108
                        implicitHeight: 108
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: NoluTheme.onMedia
                        }
                        AuthenticatedAvatar {
                            objectName: "profileAvatar"
                            anchors.centerIn: parent
                            image: ctl.photo
                            name: ctl.displayName
                            radius: 50
                            fontSize: 36
                            TapHandler {
                                onTapped: ctl.photo.length > 0 ? Images.showPhoto(page, ctl.displayName, Images.pictureAddress(ctl.photo), "") : page.changeAvatar()
                            }
                        }
                        Rectangle {
                            objectName: "cameraBadge"
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 34
                            height: 34
                            radius: 17
                            color: NoluTheme.tPrimary
                            border.width: 2
                            border.color: NoluTheme.onMedia
                            NoluIcon {
                                anchors.centerIn: parent
                                name: "photo_camera"
                                size: NoluTheme.iconSm
                                color: NoluTheme.onPrimary
                            }
                            TapHandler {
                                onTapped: page.changeAvatar()
                            }
                        }
                    }
                    Label {
                        objectName: "profileName"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: ctl.displayName
                        color: NoluTheme.onMedia
                        font.pixelSize: NoluTheme.textHeadline
                        font.weight: Font.Bold
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: NoluTheme.spaceSm
                        Layout.maximumWidth: parent.width
                        Label {
                            objectName: "profileUsername"
                            Layout.fillWidth: true
                            Layout.maximumWidth: implicitWidth
                            elide: Text.ElideRight
                            text: "@" + ctl.username
                            color: NoluTheme.onMedia
                            opacity: 0.85
                            font.pixelSize: NoluTheme.textBody
                        }
                        Rectangle {
                            visible: ctl.online
                            implicitWidth: onlineText.implicitWidth + NoluTheme.spaceMd
                            implicitHeight: onlineText.implicitHeight + NoluTheme.spaceXs
                            radius: height / 2
                            color: NoluTheme.success
                            Label {
                                id: onlineText
                                anchors.centerIn: parent
                                text: "Online"
                                color: NoluTheme.onPrimary
                                font.pixelSize: NoluTheme.textCaption
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }

            SectionCard {
                ProfileInfoRow {
                    Layout.fillWidth: true
                    Layout.margins: NoluTheme.spaceSm
                    iconName: "info"
                    label: "About"
                    value: ctl.aboutShown
                }
            }
            SectionCard {
                ProfileInfoRow {
                    Layout.fillWidth: true
                    Layout.margins: NoluTheme.spaceSm
                    iconName: "email"
                    label: "Email"
                    value: ctl.emailShown
                }
                CardDivider {
                }
                ProfileInfoRow {
                    Layout.fillWidth: true
                    Layout.margins: NoluTheme.spaceSm
                    visible: ctl.phone.length > 0
                    iconName: "phone"
                    label: "Phone"
                    value: ctl.phone
                }
                ItemDelegate {
                    objectName: "addPhoneRow"
                    Layout.fillWidth: true
                    visible: ctl.phone.length === 0
                    padding: NoluTheme.spaceSm
                    background: Item {
                    }
                    onClicked: editSheet.openFor()
                    contentItem: RowLayout {
                        spacing: NoluTheme.spaceMd
                        Rectangle {
                            implicitWidth: 36
                            implicitHeight: 36
                            radius: 18
                            color: NoluTheme.primaryContainer
                            NoluIcon {
                                anchors.centerIn: parent
                                name: "add"
                                size: NoluTheme.iconSm
                                color: NoluTheme.onPrimaryContainer
                            }
                        }
                        Label {
                            text: "Add phone number"
                            color: NoluTheme.tHint
                            font.italic: true
                            font.pixelSize: NoluTheme.textBody
                        }
                    }
                }
            }
            SectionCard {
                ProfileActionRow {
                    objectName: "privacyRow"
                    Layout.fillWidth: true
                    iconName: "lock"
                    label: "Privacy Settings"
                    onClicked: Router.pushPage("/settings/privacy")
                }
                CardDivider {
                }
                ProfileActionRow {
                    objectName: "notificationsRow"
                    Layout.fillWidth: true
                    iconName: "notifications"
                    label: "Notifications"
                    onClicked: Router.pushPage("/settings")
                }
                CardDivider {
                }
                ProfileActionRow {
                    objectName: "settingsRow"
                    Layout.fillWidth: true
                    iconName: "settings"
                    label: "Settings"
                    onClicked: Router.pushPage("/settings")
                }
            }
            SectionCard {
                ProfileActionRow {
                    objectName: "logoutRow"
                    Layout.fillWidth: true
                    iconName: "logout"
                    label: "Logout"
                    iconColor: NoluTheme.tError
                    labelColor: NoluTheme.tError
                    onClicked: logoutDialog.open()
                }
            }
        }
    }

    component SectionCard: Rectangle {
        default property alias rows: cardColumn.data
        Layout.fillWidth: true
        Layout.maximumWidth: 720
        Layout.alignment: Qt.AlignHCenter
        Layout.leftMargin: NoluTheme.spaceLg
        Layout.rightMargin: NoluTheme.spaceLg
        radius: NoluTheme.radiusLg
        color: NoluTheme.tCard
        implicitHeight: cardColumn.implicitHeight + 2 * NoluTheme.spaceSm
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: NoluTheme.spaceSm
            spacing: 0
        }
    }
    component CardDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 64
        implicitHeight: 1
        color: NoluTheme.tDivider
    }

    // Photo source
    Drawer {
        id: sourceSheet
        objectName: "sourceSheet"
        edge: Qt.BottomEdge
        width: page.width
        height: sourceColumn.implicitHeight + NoluTheme.spaceXl
        background: Rectangle {
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
        }
        ColumnLayout {
            id: sourceColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: NoluTheme.spaceMd
            ProfileActionRow {
                objectName: "takePhoto"
                Layout.fillWidth: true
                iconName: "photo_camera"
                label: "Take Photo"
                onClicked: {
                    sourceSheet.close();
                    ctl.changeAvatar(ImagePickerService.Camera);
                }
            }
            ProfileActionRow {
                objectName: "chooseFromGallery"
                Layout.fillWidth: true
                iconName: "photo_library"
                label: "Choose from Gallery"
                onClicked: {
                    sourceSheet.close();
                    ctl.changeAvatar(ImagePickerService.Gallery);
                }
            }
        }
    }

    // Edit sheet
    Drawer {
        id: editSheet
        objectName: "editSheet"
        edge: Qt.BottomEdge
        width: page.width
        height: Math.min(page.height, editColumn.implicitHeight + 2 * NoluTheme.spaceXl)
        background: Rectangle {
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
        }

        function openFor() {
            nameField.text = ctl.displayName;
            aboutField.text = ctl.about;
            phoneField.text = ctl.phone;
            open();
        }

        ColumnLayout {
            id: editColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: NoluTheme.spaceXl
            spacing: NoluTheme.spaceMd
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: NoluTheme.tDivider
            }
            Label {
                text: "Edit Profile"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            SheetField {
                id: nameField
                label: "Display Name"
                iconName: "person"
            }
            SheetField {
                id: aboutField
                label: "About / Bio"
                iconName: "info"
                maxLines: 3
            }
            SheetField {
                id: phoneField
                label: "Phone Number (with country code)"
                iconName: "phone"
                hint: "+919876543210"
                inputHints: Qt.ImhDialableCharactersOnly
            }
            Label {
                text: "Include country code, e.g. +91 for India"
                color: NoluTheme.tHint
                font.pixelSize: NoluTheme.textCaption
            }
            NoluFilledButton {
                objectName: "saveChanges"
                Layout.fillWidth: true
                text: "Save Changes"
                busy: ctl.saving
                enabled: !ctl.saving
                onClicked: ctl.save(nameField.text, aboutField.text, phoneField.text)
            }
        }
    }

    component SheetField: ColumnLayout {
        id: sheetField
        property alias text: input.text
        property alias hint: input.placeholderText
        property string label
        property string iconName
        property int maxLines: 1
        property int inputHints: Qt.ImhNone
        Layout.fillWidth: true
        spacing: NoluTheme.spaceXs
        Label {
            text: parent.label
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption + 1
        }
        TextArea {
            id: input
            objectName: "field_" + parent.label
            Layout.fillWidth: true
            leftPadding: NoluTheme.spaceXxl + NoluTheme.spaceSm
            // The first line stands level with the icon in the 48-high box.
            topPadding: (48 - editMetrics.height) / 2
            bottomPadding: (48 - editMetrics.height) / 2
            FontMetrics {
                id: editMetrics
                font: input.font
            }
            color: NoluTheme.tText
            placeholderTextColor: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
            wrapMode: parent.maxLines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
            inputMethodHints: parent.inputHints
            Keys.onReturnPressed: event => {
                event.accepted = parent.maxLines === 1 || lineCount >= parent.maxLines;
            }
            background: Rectangle {
                implicitHeight: 48
                radius: NoluTheme.radiusMd
                color: NoluTheme.tCard
                border.width: input.activeFocus ? 1 : 0
                border.color: NoluTheme.tPrimary
                NoluIcon {
                    x: NoluTheme.spaceMd
                    y: (48 - height) / 2
                    name: sheetField.iconName
                    size: NoluTheme.iconSm
                    color: NoluTheme.tHint
                }
            }
        }
    }

    // Unsent messages stay in the account's cache; the question says how many.
    UnsentMessages {
        id: unsentMessages
    }

    Dialog {
        id: logoutDialog
        objectName: "logoutDialog"
        onAboutToShow: unsentMessages.refresh()
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Logout"
        background: Rectangle {
            radius: NoluTheme.radiusXl
            color: NoluTheme.tSurface
        }
        header: Label {
            text: logoutDialog.title
            padding: NoluTheme.spaceXl
            bottomPadding: 0
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
        }
        contentItem: Label {
            objectName: "logoutQuestion"
            wrapMode: Text.Wrap
            text: "Are you sure you want to logout?" + (unsentMessages.count > 0 ? "\n" + unsentMessages.note : "")
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
        }
        footer: RowLayout {
            spacing: NoluTheme.spaceSm
            Item {
                Layout.fillWidth: true
            }
            NoluTextButton {
                text: "Cancel"
                onClicked: logoutDialog.close()
            }
            NoluFilledButton {
                id: confirmLogout
                objectName: "confirmLogout"
                Layout.rightMargin: NoluTheme.spaceLg
                Layout.bottomMargin: NoluTheme.spaceLg
                text: "Logout"
                background: Rectangle {
                    radius: NoluTheme.radiusLg
                    color: NoluTheme.tError
                    opacity: confirmLogout.down ? 0.85 : 1
                }
                onClicked: {
                    logoutDialog.close();
                    ctl.logout();
                }
            }
        }
    }
}
