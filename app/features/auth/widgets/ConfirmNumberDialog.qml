import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "Verify phone number": the number about to get a code, with "Edit" and
// "OK". `answered` tells whether the user said OK (false for "Edit", Escape
// or a tap outside).
Dialog {
    id: dialog
    objectName: "confirmDialog"
    property string number
    property string lead: "We will be verifying the phone number:"
    property bool confirmed: false
    signal answered(bool ok)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 2 * NoluTheme.spaceXl : 380)
    modal: true
    padding: 20
    topPadding: NoluTheme.spaceSm
    title: "Verify phone number"
    onAboutToShow: confirmed = false
    onClosed: answered(confirmed)
    // Enter is "OK", as the default button of a question.
    function confirm() {
        confirmed = true;
        close();
    }
    onOpened: contentItem.forceActiveFocus()
    background: Rectangle {
        radius: NoluTheme.radiusXl
        color: NoluTheme.tCard
    }
    header: Label {
        text: dialog.title
        padding: 20
        bottomPadding: NoluTheme.spaceXs
        color: NoluTheme.tText
        font.pixelSize: NoluTheme.textTitle
        font.weight: Font.Bold
    }
    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        Keys.onReturnPressed: dialog.confirm()
        Keys.onEnterPressed: dialog.confirm()
        Text {
            Layout.fillWidth: true
            text: dialog.lead
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: dialog.number
            color: NoluTheme.tPrimary
            font.pixelSize: NoluTheme.textHeadline
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            text: "Is this OK, or would you like to edit the number?"
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + NoluTheme.spaceLg
        RowLayout {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: NoluTheme.spaceMd
            anchors.top: parent.top
            spacing: NoluTheme.spaceSm
            NoluTextButton {
                text: "Edit"
                onClicked: dialog.close()
            }
            NoluTextButton {
                objectName: "confirmOk"
                text: "OK"
                onClicked: dialog.confirm()
            }
        }
    }
}
