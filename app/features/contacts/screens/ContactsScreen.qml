pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The contacts tab of the home screen: registered users ("NOLU") and the
// address book ("PHONE CONTACTS"), both filtered by the search field.
NoluPage {
    id: page
    objectName: "contactsScreen"
    property string name: "ContactsScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }

    // Set by the wide home: a row's chat opens beside the list.
    property bool selectsInPlace: false
    signal conversationSelected(string conversationId)

    ContactsController {
        id: ctl
        selectsInPlace: page.selectsInPlace
        onConversationSelected: id => page.conversationSelected(id)
    }
    Component.onCompleted: ctl.start()

    MyQrCodeDialog {
        id: qrDialog
    }

    header: Column {
        NoluAppBar {
            width: parent.width
            title: "Contacts"
            NoluIconButton {
                objectName: "scanQrButton"
                iconName: "qr_code_scanner"
                iconColor: NoluTheme.tTextSec
                ToolTip.visible: hovered
                ToolTip.text: "Scan QR Code"
                onClicked: Router.pushPage("/qr-scanner")
            }
            NoluIconButton {
                objectName: "myQrButton"
                iconName: "qr_code"
                iconColor: NoluTheme.tTextSec
                ToolTip.visible: hovered
                ToolTip.text: "My QR Code"
                onClicked: qrDialog.showFor(AuthNotifier.user)
            }
            NoluIconButton {
                objectName: "refreshButton"
                iconName: "refresh"
                iconColor: NoluTheme.tTextSec
                ToolTip.visible: hovered
                ToolTip.text: "Refresh contacts"
                onClicked: ctl.refresh()
            }
        }
        Rectangle {
            width: parent.width
            height: searchField.implicitHeight + NoluTheme.spaceSm * 2
            color: NoluTheme.tSurface
            PeopleSearchField {
                id: searchField
                objectName: "contactsSearch"
                anchors.fill: parent
                anchors.leftMargin: NoluTheme.spaceLg
                anchors.rightMargin: NoluTheme.spaceLg
                anchors.topMargin: NoluTheme.spaceXs
                anchors.bottomMargin: NoluTheme.spaceMd
                placeholderText: "Search by name or phone number…"
                onTextChanged: ctl.query = text
            }
        }
        TabBar {
            id: tabs
            objectName: "contactsTabs"
            width: parent.width
            background: Rectangle {
                color: NoluTheme.tSurface
            }
            Repeater {
                model: ["NOLU (" + ctl.registeredCount + ")", "PHONE CONTACTS"]
                TabButton {
                    id: tabButton
                    required property string modelData
                    required property int index
                    objectName: "contactsTab" + index
                    text: modelData
                    contentItem: Label {
                        text: tabButton.text
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                        color: tabs.currentIndex === tabButton.index ? NoluTheme.tPrimary : NoluTheme.tTextSec
                    }
                    background: Rectangle {
                        color: NoluTheme.tSurface
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 3
                            color: NoluTheme.tPrimary
                            visible: tabs.currentIndex === tabButton.index
                        }
                    }
                }
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        // NOLU
        Item {
            BusyIndicator {
                objectName: "registeredSpinner"
                anchors.centerIn: parent
                visible: ctl.loading
                running: visible
            }
            ColumnLayout {
                anchors.fill: parent
                visible: !ctl.loading
                spacing: 0
                ActionEntry {
                    objectName: "unsavedNumberEntry"
                    Layout.fillWidth: true
                    iconName: "dialpad"
                    title: "Message Unsaved Number"
                    subtitle: "Chat with any 10-digit number directly"
                    onClicked: UnsavedChatDialog.show(page)
                }
                ActionEntry {
                    objectName: "inviteEntry"
                    Layout.fillWidth: true
                    iconName: "sms"
                    title: "Invite Friends via SMS"
                    subtitle: "Share NOLU Messenger with friends & family"
                    onClicked: ctl.inviteContact("Friend", "")
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: NoluTheme.tDivider
                }
                Label {
                    objectName: "privacyHint"
                    visible: ctl.privacyHint.length > 0
                    Layout.fillWidth: true
                    padding: NoluTheme.spaceLg
                    wrapMode: Text.WordWrap
                    text: ctl.privacyHint
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption + 1
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: NoluTheme.spaceXxl
                    visible: registeredList.count === 0
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: ctl.query.length > 0 ? "search_off" : "people_outline"
                        size: 56
                        color: NoluTheme.tHint
                    }
                    Label {
                        objectName: "registeredEmpty"
                        Layout.alignment: Qt.AlignHCenter
                        text: ctl.registeredEmptyText
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    NoluFilledButton {
                        objectName: "syncButton"
                        Layout.alignment: Qt.AlignHCenter
                        visible: ctl.offersSync
                        text: "Sync Contacts"
                        iconName: "sync"
                        onClicked: ctl.loadDeviceContacts()
                    }
                }
                ListView {
                    id: registeredList
                    objectName: "registeredList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: ctl.registered
                    delegate: ItemDelegate {
                        id: row
                        required property string userId
                        required property string name
                        required property string photo
                        required property string about
                        required property string statusLine
                        required property int statusKind
                        required property bool online
                        required property bool verified
                        objectName: "registered_" + userId
                        width: registeredList.width
                        padding: NoluTheme.spaceSm
                        leftPadding: NoluTheme.spaceLg
                        rightPadding: NoluTheme.spaceSm
                        onClicked: ctl.openChat(userId)
                        background: Rectangle {
                            color: row.hovered ? NoluTheme.tCard : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: NoluTheme.spaceMd
                            PersonAvatar {
                                image: row.photo
                                name: row.name
                                radius: 22
                                online: row.online
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    spacing: NoluTheme.spaceXs
                                    Label {
                                        objectName: "rowName"
                                        text: row.name
                                        color: NoluTheme.tText
                                        font.pixelSize: NoluTheme.textBodyLarge
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                        Layout.maximumWidth: 360
                                    }
                                    NoluIcon {
                                        visible: row.verified
                                        name: "verified"
                                        size: NoluTheme.iconSm - 2
                                        color: NoluTheme.tPrimary
                                    }
                                }
                                Label {
                                    visible: row.about.length > 0
                                    Layout.fillWidth: true
                                    text: row.about
                                    color: NoluTheme.tTextSec
                                    font.pixelSize: NoluTheme.textCaption + 1
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Label {
                                    objectName: "rowStatus"
                                    visible: row.statusLine.length > 0
                                    text: row.statusLine
                                    color: row.statusKind === 1 ? NoluTheme.success : NoluTheme.tHint
                                    font.pixelSize: NoluTheme.textCaption
                                }
                            }
                            NoluIconButton {
                                objectName: "voiceCall"
                                iconName: "call"
                                iconColor: NoluTheme.tPrimary
                                ToolTip.visible: hovered
                                ToolTip.text: "Voice Call"
                                onClicked: ctl.startCall(row.userId, false)
                            }
                            NoluIconButton {
                                objectName: "videoCall"
                                iconName: "videocam"
                                iconColor: NoluTheme.tPrimary
                                ToolTip.visible: hovered
                                ToolTip.text: "Video Call"
                                onClicked: ctl.startCall(row.userId, true)
                            }
                            NoluIconButton {
                                objectName: "chatButton"
                                iconName: "chat"
                                iconColor: NoluTheme.tPrimary
                                ToolTip.visible: hovered
                                ToolTip.text: "Chat"
                                onClicked: ctl.openChat(row.userId)
                            }
                        }
                    }
                }
            }
        }

        // PHONE CONTACTS
        Item {
            ColumnLayout {
                objectName: "permissionPrompt"
                anchors.centerIn: parent
                visible: ctl.phoneState === ContactsController.PermissionRequired
                spacing: NoluTheme.spaceMd
                NoluIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "contacts"
                    size: 56
                    color: NoluTheme.tHint
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Contacts permission is required"
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textBodyLarge
                }
                NoluFilledButton {
                    objectName: "grantPermission"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Grant Permission"
                    onClicked: ctl.loadDeviceContacts()
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: ctl.phoneState === ContactsController.Loading
                running: visible
            }
            Label {
                objectName: "phoneEmpty"
                anchors.centerIn: parent
                visible: ctl.phoneState === ContactsController.NoContacts || ctl.phoneState === ContactsController.NoResults
                text: ctl.phoneEmptyText
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            ListView {
                id: phoneList
                objectName: "phoneList"
                anchors.fill: parent
                visible: ctl.phoneState === ContactsController.List
                clip: true
                model: ctl.phoneContacts
                delegate: ItemDelegate {
                    id: entry
                    required property string key
                    required property string userId
                    required property string name
                    required property string photo
                    required property string about
                    required property string phone
                    required property string statusLine
                    required property int statusKind
                    required property bool online
                    required property bool matched
                    objectName: "phone_" + key
                    width: phoneList.width
                    padding: NoluTheme.spaceSm
                    leftPadding: NoluTheme.spaceLg
                    background: Rectangle {
                        color: entry.hovered ? NoluTheme.tCard : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: NoluTheme.spaceMd
                        PersonAvatar {
                            image: entry.photo
                            name: entry.name
                            radius: 22
                            online: entry.online
                            matchedBadge: entry.matched && !entry.online
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: entry.name
                                color: NoluTheme.tText
                                font.pixelSize: NoluTheme.textBodyLarge
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                visible: entry.about.length > 0
                                Layout.fillWidth: true
                                text: entry.about
                                color: NoluTheme.tTextSec
                                font.pixelSize: NoluTheme.textCaption + 1
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                objectName: "entryStatus"
                                text: entry.statusLine
                                color: entry.statusKind === 1 ? NoluTheme.success : entry.statusKind === 2 ? NoluTheme.tPrimary : NoluTheme.tHint
                                font.pixelSize: NoluTheme.textCaption
                            }
                        }
                        NoluTextButton {
                            objectName: entry.matched ? "entryChat" : "entryInvite"
                            text: entry.matched ? "Chat" : "Invite"
                            iconName: entry.matched ? "chat" : "sms"
                            onClicked: entry.matched ? ctl.openChat(entry.userId) : ctl.inviteContact(entry.name, entry.phone)
                        }
                    }
                }
            }
        }
    }
}
