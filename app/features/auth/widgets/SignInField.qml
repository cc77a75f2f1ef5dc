import QtQuick
import QtQuick.Controls
import Nolu.App

// A form field of the sign-in screens: a small label on its border, a leading
// icon, and for passwords an eye button that shows or hides the text.
TextField {
    id: field
    property string label
    property string iconName
    property bool password: false
    property bool hidden: true
    // The eye button asks for the other state; the owner decides.
    signal toggleHidden

    color: NoluTheme.tText
    placeholderTextColor: NoluTheme.tHint
    font.pixelSize: NoluTheme.textBodyLarge
    leftPadding: iconName.length > 0 ? 44 : NoluTheme.spaceLg
    rightPadding: password ? 48 : NoluTheme.spaceLg
    echoMode: password && hidden ? TextInput.Password : TextInput.Normal
    // The default mask is a large circle; a bullet matches the text size.
    passwordCharacter: "\u2022"
    inputMethodHints: password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText : Qt.ImhNone
    background: Rectangle {
        implicitHeight: 54
        radius: NoluTheme.radiusMd
        color: NoluTheme.tSurface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
    }

    NoluIcon {
        visible: field.iconName.length > 0
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: field.iconName
        size: NoluTheme.iconSm + 2
        color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tHint
    }
    NoluIconButton {
        objectName: "visibilityButton"
        visible: field.password
        // Tab goes from field to field; the eye is for the pointer.
        focusPolicy: Qt.NoFocus
        anchors.right: parent.right
        anchors.rightMargin: NoluTheme.spaceXs
        anchors.verticalCenter: parent.verticalCenter
        // The open eye while the text is masked: a tap shows it.
        iconName: field.hidden ? "visibility" : "visibility_off"
        iconColor: NoluTheme.tHint
        iconSize: NoluTheme.iconSm + 2
        onClicked: field.toggleHidden()
    }
    Label {
        visible: field.label.length > 0
        text: field.label
        color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tHint
        font.pixelSize: 11
        font.weight: Font.DemiBold
        x: 14
        y: -8
        leftPadding: NoluTheme.spaceXs
        rightPadding: NoluTheme.spaceXs
        background: Rectangle {
            color: NoluTheme.tBg
        }
    }
}
