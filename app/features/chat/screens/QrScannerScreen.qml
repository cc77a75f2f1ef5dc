import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/qr-scanner": connect by a QR code read from a picture, by a typed number
// or link, or approve another desktop's sign-in. QrScannerController holds
// the rules; this page asks the user and hands the answers back.
NoluPage {
    id: screen
    readonly property string name: "QrScannerScreen"
    readonly property alias controller: scanner
    // The page opens with the keys in its number field.
    function focusFirstField() {
        input.forceActiveFocus();
        return true;
    }

    objectName: "qrScannerScreen"
    // A black page in both themes, with a dark card and saffron accents.
    background: Rectangle {
        objectName: "scannerPage"
        color: NoluTheme.scannerPage
    }

    QrScannerController {
        id: scanner
        onLinkDeviceAsked: linkSheet.open()
        onOpenUrlAsked: text => {
            openUrlDialog.text = text;
            openUrlDialog.open();
        }
        onConnectAsked: target => {
            connectDialog.target = target;
            connectDialog.open();
        }
        onResultShown: text => {
            resultDialog.text = text;
            resultDialog.open();
        }
        onInviteAsked: query => {
            inviteDialog.query = query;
            inviteDialog.open();
        }
    }
    Component.onCompleted: scanner.initScanner()

    header: NoluAppBar {
        title: "Scan QR Code"
        barColor: NoluTheme.scannerPage
        titleColor: "white"
        iconColor: "white"
        showBack: Router.depth > 1
        onBack: Router.popPage()
        NoluIconButton {
            objectName: "scanFromGallery"
            iconName: "photo_library"
            iconColor: "white"
            Accessible.name: "Scan from Gallery"
            ToolTip.visible: hovered
            ToolTip.text: "Scan from Gallery"
            onClicked: scanner.scanFromGalleryPressed()
        }
        NoluIconButton {
            objectName: "messageUnsavedNumber"
            iconName: "dialpad"
            iconColor: "white"
            Accessible.name: "Message Unsaved Number"
            ToolTip.visible: hovered
            ToolTip.text: "Message Unsaved Number"
            onClicked: unsavedDialog.show()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: scanner.isLoading
        running: visible
        palette.dark: NoluTheme.saffron
    }

    Flickable {
        anchors.fill: parent
        visible: !scanner.isLoading
        contentHeight: Math.max(height, panel.height + 2 * NoluTheme.spaceXl)
        clip: true

        Rectangle {
            id: panel
            objectName: "qrPanel"
            width: Math.min(480, parent.width - 2 * NoluTheme.spaceXl)
            height: panelColumn.implicitHeight + 2 * NoluTheme.spaceXl
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(NoluTheme.spaceXl, (screen.height - screen.header.height - height) / 2)
            radius: NoluTheme.radiusXl
            color: NoluTheme.scannerCard
            border.color: Qt.alpha("white", 0.08)

            ColumnLayout {
                id: panelColumn
                anchors.fill: parent
                anchors.margins: NoluTheme.spaceXl
                spacing: NoluTheme.spaceLg

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 72
                    implicitHeight: 72
                    radius: 36
                    color: Qt.alpha(NoluTheme.saffron, 0.15)
                    NoluIcon {
                        anchors.centerIn: parent
                        name: "qr_code_scanner"
                        size: NoluTheme.iconLg
                        color: NoluTheme.saffron
                    }
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Connect via QR or Number"
                    color: "white"
                    font.pixelSize: NoluTheme.textHeadline
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Live camera QR scanning is optimized for mobile devices. On Windows Desktop, paste a connect link or enter any 10-digit number directly."
                    color: Qt.alpha("white", 0.7)
                    font.pixelSize: NoluTheme.textBody
                    wrapMode: Text.Wrap
                }
                TextField {
                    id: input
                    objectName: "qrInputField"
                    Layout.fillWidth: true
                    implicitHeight: 52
                    leftPadding: 44
                    placeholderText: "Enter 10-digit number or paste link..."
                    placeholderTextColor: Qt.alpha("white", 0.45)
                    color: "white"
                    font.pixelSize: NoluTheme.textBody
                    background: Rectangle {
                        objectName: "scannerField"
                        radius: NoluTheme.radiusMd
                        color: NoluTheme.scannerField
                        border.color: input.activeFocus ? NoluTheme.saffron : Qt.alpha("white", 0.12)
                    }
                    NoluIcon {
                        x: NoluTheme.spaceMd
                        anchors.verticalCenter: parent.verticalCenter
                        name: "link"
                        size: NoluTheme.iconSm
                        color: Qt.alpha("white", 0.55)
                    }
                    onAccepted: scanner.connectPressed(text)
                }
                NoluFilledButton {
                    objectName: "connectInstantly"
                    Layout.fillWidth: true
                    text: "Connect Instantly"
                    iconName: "arrow_forward"
                    fill: NoluTheme.saffron
                    onClicked: scanner.connectPressed(input.text)
                }
            }
        }
    }

    // The modal spinner of a user search: a tap outside does not close it.
    Popup {
        objectName: "searchSpinner"
        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: scanner.searching
        modal: true
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusLg
        }
        contentItem: BusyIndicator {
            running: true
        }
    }

    Drawer {
        id: linkSheet
        objectName: "linkDeviceSheet"
        property bool approved: false
        parent: Overlay.overlay
        edge: Qt.BottomEdge
        width: parent ? parent.width : 400
        background: Rectangle {
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: approved = false
        // Cancel, a tap outside and "Link Device" all end here.
        onClosed: scanner.linkSheetClosed(approved)

        ColumnLayout {
            width: Math.min(parent.width, 560)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: NoluTheme.spaceLg
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: NoluTheme.spaceMd
                implicitWidth: 40
                implicitHeight: 4
                radius: 2
                color: NoluTheme.tDivider
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 64
                implicitHeight: 64
                radius: 32
                color: NoluTheme.primaryContainer
                NoluIcon {
                    anchors.centerIn: parent
                    name: "desktop_windows"
                    size: NoluTheme.iconLg
                    color: NoluTheme.tPrimary
                }
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Link with Windows Desktop?"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceXl
                Layout.rightMargin: NoluTheme.spaceXl
                horizontalAlignment: Text.AlignHCenter
                text: "This will log in to your NOLU Messenger account on your desktop with full access to your messages and calls."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: NoluTheme.spaceXl
                spacing: NoluTheme.spaceMd
                NoluOutlinedButton {
                    objectName: "linkCancel"
                    Layout.fillWidth: true
                    text: "Cancel"
                    onClicked: {
                        linkSheet.approved = false;
                        linkSheet.close();
                    }
                }
                NoluFilledButton {
                    objectName: "linkDeviceButton"
                    Layout.fillWidth: true
                    text: "Link Device"
                    onClicked: {
                        linkSheet.approved = true;
                        linkSheet.close();
                    }
                }
            }
        }
    }

    Dialog {
        id: openUrlDialog
        objectName: "openUrlDialog"
        property string text
        property bool accepted: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 2 * NoluTheme.spaceXl)
        modal: true
        title: "Open Scanned Link?"
        header: NoluDialogTitle {
            text: openUrlDialog.title
        }
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: accepted = false
        onClosed: scanner.openUrlAnswered(accepted)
        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            Text {
                Layout.fillWidth: true
                text: openUrlDialog.text
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: NoluTheme.tText
                font.pixelSize: 13
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                NoluTextButton {
                    objectName: "openUrlCancel"
                    text: "Cancel"
                    onClicked: openUrlDialog.close()
                }
                NoluFilledButton {
                    objectName: "openUrlOpen"
                    text: "Open"
                    fill: NoluTheme.saffron
                    onClicked: {
                        openUrlDialog.accepted = true;
                        openUrlDialog.close();
                    }
                }
            }
        }
    }

    // A scanned user or number: nothing is looked up or opened before "Start Chat".
    Dialog {
        id: connectDialog
        objectName: "connectDialog"
        property string target
        property bool accepted: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 2 * NoluTheme.spaceXl)
        modal: true
        title: "Start Chat?"
        header: NoluDialogTitle {
            text: connectDialog.title
        }
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: accepted = false
        onClosed: scanner.connectAnswered(accepted)
        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            Text {
                objectName: "connectText"
                Layout.fillWidth: true
                readonly property bool holdsContent: true
                text: "This QR code asks to start a chat with \"" + connectDialog.target + "\". NOLU will look them up and open the conversation."
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                NoluTextButton {
                    objectName: "connectCancel"
                    text: "Cancel"
                    onClicked: connectDialog.close()
                }
                NoluFilledButton {
                    objectName: "connectStart"
                    text: "Start Chat"
                    onClicked: {
                        connectDialog.accepted = true;
                        connectDialog.close();
                    }
                }
            }
        }
    }

    Dialog {
        id: resultDialog
        objectName: "resultDialog"
        property string text
        property bool copied: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 2 * NoluTheme.spaceXl)
        modal: true
        title: "Scanned Content"
        header: NoluDialogTitle {
            text: resultDialog.title
        }
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: copied = false
        onClosed: if (!copied)
            scanner.scanAgain()
        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            TextEdit {
                objectName: "resultText"
                Layout.fillWidth: true
                readonly property bool holdsContent: true
                text: resultDialog.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                NoluTextButton {
                    objectName: "scanAgain"
                    text: "Scan Again"
                    onClicked: resultDialog.close()
                }
                NoluFilledButton {
                    objectName: "copyResult"
                    text: "Copy"
                    onClicked: {
                        resultDialog.copied = true;
                        resultDialog.close();
                        scanner.copyResult();
                    }
                }
            }
        }
    }

    Dialog {
        id: inviteDialog
        objectName: "inviteDialog"
        property string query
        property bool accepted: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 2 * NoluTheme.spaceXl)
        modal: true
        title: "User Not on NOLU"
        header: NoluDialogTitle {
            text: inviteDialog.title
        }
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        onAboutToShow: accepted = false
        onClosed: scanner.inviteAnswered(accepted)
        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            Text {
                objectName: "inviteText"
                Layout.fillWidth: true
                text: "No NOLU account found for \"" + inviteDialog.query + "\".\n\nWould you like to invite them via SMS?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                NoluTextButton {
                    objectName: "inviteCancel"
                    text: "Cancel"
                    onClicked: inviteDialog.close()
                }
                NoluFilledButton {
                    objectName: "inviteViaSms"
                    text: "Invite via SMS"
                    iconName: "message"
                    onClicked: {
                        inviteDialog.accepted = true;
                        inviteDialog.close();
                    }
                }
            }
        }
    }

    DirectUnsavedChatDialog {
        id: unsavedDialog
    }
}
