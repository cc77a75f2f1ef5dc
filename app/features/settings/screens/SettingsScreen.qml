import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The settings hub: the profile card, the appearance switches, one row per
// settings page and logout. Also the home screen's settings tab.
SettingsPage {
    id: screen
    objectName: "settingsScreen"
    readonly property string name: "SettingsScreen"
    title: "Settings"

    SettingsHubController {
        id: hub
    }

    NoluCard {
        objectName: "profileCard"
        Layout.fillWidth: true
        implicitHeight: profileRow.implicitHeight + 2 * NoluTheme.spaceLg
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Router.pushPage("/profile")
        }
        RowLayout {
            id: profileRow
            anchors.fill: parent
            anchors.margins: NoluTheme.spaceLg
            spacing: NoluTheme.spaceLg
            AuthenticatedAvatar {
                image: hub.photo
                name: hub.displayName
                radius: 30
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "profileName"
                    Layout.fillWidth: true
                    text: hub.displayName
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textTitle
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "profileSubtitle"
                    Layout.fillWidth: true
                    text: hub.subtitle
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "profileAbout"
                    Layout.fillWidth: true
                    visible: hub.about.length > 0
                    text: hub.about
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption + 1
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    readonly property bool holdsContent: true
                }
            }
            NoluIcon {
                name: "chevron_right"
                color: NoluTheme.tHint
            }
        }
    }

    SectionHeader {
        title: "Appearance"
    }
    NoluCard {
        Layout.fillWidth: true
        implicitHeight: appearance.implicitHeight
        ColumnLayout {
            id: appearance
            width: parent.width
            spacing: 0
            SettingsSwitchRow {
                objectName: "darkMode"
                iconName: "dark_mode"
                title: "Dark Mode"
                isOn: hub.darkMode
                onToggledByUser: on => hub.setDarkMode(on)
            }
            SettingsSwitchRow {
                objectName: "followSystem"
                iconName: "brightness_auto"
                title: "Follow System"
                isOn: hub.followSystem
                onToggledByUser: on => hub.setFollowSystem(on)
            }
        }
    }

    SectionHeader {
        title: "Account"
    }
    NoluCard {
        Layout.fillWidth: true
        implicitHeight: account.implicitHeight
        ColumnLayout {
            id: account
            width: parent.width
            spacing: 0
            SettingsTile {
                objectName: "rowPrivacy"
                iconName: "lock_outline"
                title: "Privacy"
                onClicked: Router.pushPage("/settings/privacy")
            }
            SettingsTile {
                objectName: "rowSecurity"
                iconName: "security"
                iconColor: NoluTheme.success
                title: "Security"
                subtitle: "Two-factor authentication"
                onClicked: Router.pushPage("/auth/2fa", {
                        "is_setup": true
                    })
            }
            SettingsTile {
                objectName: "rowLinkedDevices"
                iconName: "devices"
                title: "Linked Devices"
                subtitle: "Manage desktop and other connected devices"
                onClicked: Router.pushPage("/settings/linked-devices")
            }
            SettingsTile {
                objectName: "rowChangePassword"
                iconName: "password"
                title: "Change Password"
                onClicked: Router.pushPage("/settings/change-password")
            }
            SettingsTile {
                objectName: "rowChangeEmail"
                iconName: "alternate_email"
                title: "Change Email"
                subtitle: "Update your email address with OTP verification"
                onClicked: Router.pushPage("/settings/change-email")
            }
        }
    }

    SectionHeader {
        title: "Preferences"
    }
    NoluCard {
        Layout.fillWidth: true
        implicitHeight: preferences.implicitHeight
        ColumnLayout {
            id: preferences
            width: parent.width
            spacing: 0
            SettingsTile {
                objectName: "rowNotifications"
                iconName: "notifications_none"
                title: "Notifications"
                onClicked: Router.pushPage("/settings/notifications")
            }
            SettingsTile {
                objectName: "rowStorage"
                iconName: "storage"
                title: "Storage & Data"
                onClicked: Router.pushPage("/settings/storage")
            }
            SettingsTile {
                objectName: "rowInvite"
                iconName: "person_add_alt"
                iconColor: NoluTheme.success
                title: "Invite Friends"
                subtitle: "Share invite link via SMS or social apps"
                onClicked: hub.inviteFriend()
            }
        }
    }

    SectionHeader {
        title: "Info"
    }
    NoluCard {
        Layout.fillWidth: true
        implicitHeight: info.implicitHeight
        ColumnLayout {
            id: info
            width: parent.width
            spacing: 0
            SettingsTile {
                objectName: "rowHelp"
                iconName: "help_outline"
                title: "Help & Support"
                subtitle: "FAQ, contact us"
                onClicked: Router.pushPage("/settings/help")
            }
            SettingsTile {
                objectName: "rowAbout"
                iconName: "info_outline"
                title: "About NOLU"
                subtitle: hub.versionLabel + " • Tap for app info & updates"
                onClicked: Router.pushPage("/settings/about")
            }
        }
    }

    Button {
        id: logoutButton
        objectName: "logoutButton"
        Layout.fillWidth: true
        Layout.topMargin: NoluTheme.spaceXl
        padding: NoluTheme.spaceMd + 2
        onClicked: logoutDialog.open()
        contentItem: RowLayout {
            spacing: NoluTheme.spaceSm
            Item {
                Layout.fillWidth: true
            }
            NoluIcon {
                name: "logout"
                color: NoluTheme.tError
                size: NoluTheme.iconSm + 2
            }
            Label {
                text: "Logout"
                color: NoluTheme.tError
                font.pixelSize: NoluTheme.textBodyLarge - 1
                font.weight: Font.Bold
            }
            Item {
                Layout.fillWidth: true
            }
        }
        background: Rectangle {
            radius: NoluTheme.radiusLg
            color: logoutButton.down ? Qt.alpha(NoluTheme.tError, 0.12) : "transparent"
            border.width: 1.5
            border.color: NoluTheme.tError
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
        width: Math.min(380, screen.width - 2 * NoluTheme.spaceXl)
        title: "Logout"
        background: Rectangle {
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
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
            text: "Are you sure you want to logout?" + (unsentMessages.count > 0 ? "\n" + unsentMessages.note : "")
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        footer: RowLayout {
            spacing: NoluTheme.spaceSm
            Item {
                Layout.fillWidth: true
            }
            NoluTextButton {
                objectName: "logoutCancel"
                text: "Cancel"
                onClicked: logoutDialog.close()
            }
            NoluTextButton {
                objectName: "logoutConfirm"
                text: "Logout"
                textColor: NoluTheme.tError
                onClicked: {
                    logoutDialog.close();
                    hub.logout();
                }
            }
            Item {
                width: NoluTheme.spaceSm
            }
        }
    }
}
