pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Current password and the new one twice; the result stays on the screen.
NoluPage {
    id: page
    objectName: "changePasswordScreen"
    property string name: "ChangePasswordScreen"
    readonly property alias controller: ctl

    function focusFirstField() {
        current.focusInput();
        return true;
    }
    function submit() {
        ctl.submit(current.text, next.text, confirm.text);
    }
    function edited() {
        ctl.edited(current.text, next.text, confirm.text);
    }

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: ToolBar {
        background: Rectangle {
            color: NoluTheme.tSurface
        }
        implicitHeight: 56
        NoluIconButton {
            anchors.verticalCenter: parent.verticalCenter
            x: NoluTheme.spaceXs
            iconName: "arrow_back"
            iconColor: NoluTheme.tTextSec
            onClicked: Router.popPage()
        }
        Label {
            anchors.centerIn: parent
            text: "Change Password"
            color: NoluTheme.tText
            font.pixelSize: 20
            font.weight: Font.Bold
        }
    }

    ChangePasswordController {
        id: ctl
        onClearFields: {
            current.text = "";
            next.text = "";
            confirm.text = "";
        }
    }

    component PasswordField: ColumnLayout {
        id: field
        property string label
        property string error
        property bool hidden: true
        property alias text: input.text
        // Enter in the field; any change of its text.
        signal accepted
        signal edited
        function focusInput() {
            input.forceActiveFocus();
        }
        Layout.fillWidth: true
        spacing: NoluTheme.spaceXs
        SignInField {
            id: input
            objectName: "field_" + field.label
            Layout.fillWidth: true
            label: field.label
            iconName: "lock"
            // Own eye button: a crossed-out eye while the text is hidden.
            echoMode: field.hidden ? TextInput.Password : TextInput.Normal
            rightPadding: 48
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
            onAccepted: field.accepted()
            onTextChanged: field.edited()
            NoluIconButton {
                objectName: "eye_" + field.label
                // Tab goes from field to field; the eye is for the pointer.
                focusPolicy: Qt.NoFocus
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: NoluTheme.spaceXs
                iconName: field.hidden ? "visibility_off" : "visibility"
                iconColor: NoluTheme.tHint
                iconSize: NoluTheme.iconSm + 2
                onClicked: field.hidden = !field.hidden
            }
        }
        Label {
            visible: field.error.length > 0
            text: field.error
            color: NoluTheme.tError
            font.pixelSize: NoluTheme.textCaption
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * NoluTheme.spaceXl
        ColumnLayout {
            id: content
            x: Math.max(NoluTheme.spaceXl, (parent.width - 480) / 2)
            y: NoluTheme.spaceXl
            width: Math.min(480, parent.width - 2 * NoluTheme.spaceXl)
            spacing: NoluTheme.spaceLg
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: info.implicitHeight + 2 * NoluTheme.spaceMd
                radius: NoluTheme.radiusMd
                color: NoluTheme.primaryContainer
                RowLayout {
                    id: info
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        name: "lock"
                        color: NoluTheme.onPrimaryContainer
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "Choose a strong password with at least 8 characters, including numbers and symbols."
                        color: NoluTheme.onPrimaryContainer
                    }
                }
            }
            PasswordField {
                id: current
                onAccepted: page.submit()
                onEdited: page.edited()
                label: "Current Password"
                error: ctl.currentError
            }
            PasswordField {
                id: next
                onAccepted: page.submit()
                onEdited: page.edited()
                label: "New Password"
                error: ctl.newError
            }
            PasswordField {
                id: confirm
                onAccepted: page.submit()
                onEdited: page.edited()
                label: "Confirm New Password"
                error: ctl.confirmError
            }
            Rectangle {
                objectName: "errorBox"
                visible: ctl.errorText.length > 0
                Layout.fillWidth: true
                implicitHeight: errorRow.implicitHeight + 2 * NoluTheme.spaceMd
                radius: NoluTheme.radiusMd
                color: NoluTheme.errorContainer
                RowLayout {
                    id: errorRow
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    NoluIcon {
                        name: "error_outline"
                        color: NoluTheme.onErrorContainer
                    }
                    Label {
                        objectName: "errorText"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: ctl.errorText
                        color: NoluTheme.onErrorContainer
                    }
                }
            }
            Rectangle {
                objectName: "successBox"
                visible: ctl.successText.length > 0
                Layout.fillWidth: true
                implicitHeight: successRow.implicitHeight + 2 * NoluTheme.spaceMd
                radius: NoluTheme.radiusMd
                color: NoluTheme.tCard
                border.color: NoluTheme.success
                RowLayout {
                    id: successRow
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    NoluIcon {
                        name: "check_circle"
                        color: NoluTheme.success
                    }
                    Label {
                        objectName: "successText"
                        Layout.fillWidth: true
                        text: ctl.successText
                        color: NoluTheme.success
                    }
                }
            }
            NoluFilledButton {
                objectName: "submitPassword"
                Layout.fillWidth: true
                text: "Change Password"
                enabled: !ctl.loading
                busy: ctl.loading
                onClicked: page.submit()
            }
        }
    }
}
