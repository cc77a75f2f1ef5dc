import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A phone number with its country: flag and "+<dial>" before the number open
// the CountryPicker. Reports the dial code (without "+") and the national
// number as typed; "Invalid Mobile Number" shows while the number's length
// does not fit the country.
ColumnLayout {
    id: root
    property var country: CountryTable.defaultCountry()
    readonly property string dialCode: country ? country.dial : ""
    property alias number: input.text
    readonly property bool valid: country ? CountryTable.acceptsNumber(country.iso, input.text) : false
    property bool enabled: true
    // False while a banner already explains the number, so one message shows.
    property bool showInvalid: true
    // The user typed in the number or chose a country.
    signal edited(string dialCode, string number)
    // Only the country changed.
    signal countryPicked(string dialCode)
    // Enter in the number.
    signal accepted

    function focusInput() {
        input.forceActiveFocus();
    }

    spacing: 4

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 54
        radius: NoluTheme.radiusMd
        color: NoluTheme.tSurface
        border.width: input.activeFocus ? 2 : 1
        border.color: input.text.length > 0 && !root.valid ? NoluTheme.tError : input.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: NoluTheme.spaceMd
            spacing: 6
            // A flat button: no square of its own behind the flag and code.
            AbstractButton {
                id: countryButton
                objectName: "countryButton"
                enabled: root.enabled
                hoverEnabled: true
                Layout.fillHeight: true
                leftPadding: NoluTheme.spaceSm
                rightPadding: NoluTheme.spaceXs
                contentItem: RowLayout {
                    spacing: 6
                    // The flag is the country's, not an icon.
                    Text {
                        readonly property bool holdsContent: true
                        text: root.country ? root.country.flag : ""
                        font.pixelSize: 20
                    }
                    Text {
                        text: "+" + root.dialCode
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                        font.weight: Font.DemiBold
                    }
                    NoluIcon {
                        name: "arrow_drop_down"
                        size: NoluTheme.iconMd
                        color: NoluTheme.tHint
                    }
                }
                background: Rectangle {
                    radius: NoluTheme.radiusSm
                    color: NoluTheme.tText
                    opacity: countryButton.down ? 0.10 : countryButton.hovered ? 0.05 : 0
                }
                onClicked: picker.open()
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                implicitWidth: 1
                color: NoluTheme.tDivider
            }
            TextField {
                id: input
                objectName: "phoneInput"
                Layout.fillWidth: true
                enabled: root.enabled
                placeholderText: "phone number"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                background: null
                inputMethodHints: Qt.ImhDialableCharactersOnly
                validator: RegularExpressionValidator {
                    regularExpression: /[0-9 ()+\-]{0,20}/
                }
                onTextEdited: root.edited(root.dialCode, text)
                onAccepted: root.accepted()
            }
        }
    }
    Text {
        id: invalidText
        objectName: "invalidNumberText"
        visible: root.showInvalid && input.text.length > 0 && !root.valid
        text: "Invalid Mobile Number"
        color: NoluTheme.tError
        font.pixelSize: NoluTheme.textCaption
        leftPadding: NoluTheme.spaceMd
    }

    CountryPicker {
        id: picker
        onPicked: country => {
            root.country = country;
            root.countryPicked(root.dialCode);
            root.edited(root.dialCode, input.text);
        }
    }
}
