import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The application's name, version and build, the update status as the
// service's API reports it, and the maker's details.
SettingsPage {
    id: screen
    objectName: "aboutScreen"
    readonly property string name: "AboutScreen"
    title: "About NOLU"

    AboutController {
        id: about
    }
    Component.onCompleted: about.start()

    NoluCard {
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 2 * NoluTheme.spaceXl
        ColumnLayout {
            id: header
            anchors.centerIn: parent
            spacing: NoluTheme.spaceSm
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 72
                height: 72
                radius: NoluTheme.radiusXl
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
                NoluIcon {
                    anchors.centerIn: parent
                    name: "chat_bubble"
                    size: 40
                    color: NoluTheme.onPrimary
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "NOLU Messenger"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textHeadline
                font.weight: Font.Bold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Baat Nolu Karo"
                color: NoluTheme.tTextSec
                font.italic: true
                font.pixelSize: NoluTheme.textBody
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                radius: height / 2
                color: Qt.alpha(NoluTheme.tPrimary, 0.14)
                implicitWidth: pill.implicitWidth + 2 * NoluTheme.spaceMd
                implicitHeight: pill.implicitHeight + NoluTheme.spaceSm
                Label {
                    id: pill
                    objectName: "versionPill"
                    anchors.centerIn: parent
                    text: "v" + about.versionName + " (Build " + about.build + ")"
                    color: NoluTheme.tPrimary
                    font.pixelSize: NoluTheme.textCaption + 1
                    font.weight: Font.Bold
                }
            }
        }
    }

    NoluCard {
        Layout.fillWidth: true
        Layout.topMargin: NoluTheme.spaceLg
        implicitHeight: updateColumn.implicitHeight + 2 * NoluTheme.spaceLg
        ColumnLayout {
            id: updateColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: NoluTheme.spaceLg
            spacing: NoluTheme.spaceMd
            RowLayout {
                Layout.fillWidth: true
                spacing: NoluTheme.spaceMd
                // The sign agrees with the status line: a failed check never
                // shows the up-to-date check mark.
                NoluIcon {
                    objectName: "updateIcon"
                    name: about.status === "available" ? "system_update" : about.status === "failed" ? "error_outline" : about.status === "current" ? "check_circle" : "sync"
                    color: about.status === "available" ? NoluTheme.saffron : about.status === "failed" ? NoluTheme.tError : about.status === "current" ? NoluTheme.success : NoluTheme.tTextSec
                    size: NoluTheme.iconLg
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: "App Update"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                        font.weight: Font.Bold
                    }
                    Label {
                        objectName: "updateStatus"
                        visible: text.length > 0
                        text: about.statusText
                        font.pixelSize: NoluTheme.textBody
                        color: about.status === "available" ? NoluTheme.saffron : about.status === "current" ? NoluTheme.success : about.status === "failed" ? NoluTheme.tError : NoluTheme.tTextSec
                    }
                    // What the last answer read said, beside a failed check.
                    Label {
                        objectName: "updateLastResult"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        text: about.lastResultText
                        wrapMode: Text.Wrap
                        font.pixelSize: NoluTheme.textCaption
                        color: NoluTheme.tTextSec
                    }
                }
                BusyIndicator {
                    visible: about.checking
                    running: about.checking
                    implicitWidth: 24
                    implicitHeight: 24
                }
                NoluIconButton {
                    objectName: "checkAgain"
                    visible: !about.checking
                    iconName: "refresh"
                    ToolTip.visible: hovered
                    ToolTip.text: "Check again"
                    onClicked: about.checkUpdate()
                }
            }
            Rectangle {
                visible: about.updateAvailable
                Layout.fillWidth: true
                radius: NoluTheme.radiusMd
                color: NoluTheme.tSurface
                implicitHeight: notes.implicitHeight + 2 * NoluTheme.spaceMd
                ColumnLayout {
                    id: notes
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    spacing: NoluTheme.spaceXs
                    Label {
                        text: "What's new in v" + about.remoteVersionName + ":"
                        color: NoluTheme.tText
                        font.weight: Font.Bold
                        font.pixelSize: NoluTheme.textBody
                    }
                    Label {
                        Layout.fillWidth: true
                        text: about.releaseNotes
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                    Label {
                        text: "Released: " + about.releaseDate
                        color: NoluTheme.tHint
                        font.pixelSize: NoluTheme.textCaption
                    }
                }
            }
            NoluFilledButton {
                objectName: "downloadAndInstall"
                visible: about.updateAvailable
                Layout.fillWidth: true
                text: "Download & Install Update"
                iconName: "download"
                onClicked: about.downloadAndInstall(screen)
            }
        }
    }

    NoluCard {
        Layout.fillWidth: true
        Layout.topMargin: NoluTheme.spaceLg
        implicitHeight: infoColumn.implicitHeight
        ColumnLayout {
            id: infoColumn
            width: parent.width
            spacing: 0
            SettingsTile {
                iconName: "business"
                title: "Developer"
                subtitle: "BRISVANE PRIVATE LIMITED"
                trailingIcon: ""
            }
            SettingsTile {
                iconName: "info_outline"
                title: "Version"
                subtitle: about.versionName + " (Build " + about.build + ")"
                trailingIcon: ""
            }
            SettingsTile {
                objectName: "rowWebsite"
                iconName: "language"
                title: "Website"
                subtitle: about.webDomain
                trailingIcon: "open_in_new"
                onClicked: about.copyWebsite()
            }
            SettingsTile {
                objectName: "rowPrivacyPolicy"
                iconName: "privacy_tip"
                title: "Privacy Policy"
                subtitle: "View our privacy policy"
                trailingIcon: "open_in_new"
                onClicked: about.copyPrivacyPolicy()
            }
        }
    }
}
