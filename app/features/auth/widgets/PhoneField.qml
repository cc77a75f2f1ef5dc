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
    // The user typed in the number or chose a country.
    signal edited(string dialCode, string number)
    // Only the country changed.
    signal countryPicked(string dialCode)

    function focusInput() { input.forceActiveFocus() }

    spacing: 4

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 54
        radius: 12
        color: NoluTheme.tSurface
        border.width: input.activeFocus ? 2 : 1
        border.color: invalidText.visible ? NoluTheme.tError : input.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 12
            spacing: 6
            ToolButton {
                objectName: "countryButton"
                enabled: root.enabled
                Layout.fillHeight: true
                contentItem: RowLayout {
                    spacing: 6
                    Text { text: root.country ? root.country.flag : ""; font.pixelSize: 20 }
                    Text {
                        text: "+" + root.dialCode
                        color: NoluTheme.tText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Text { text: "\u25BE"; color: NoluTheme.tHint; font.pixelSize: 14 }
                }
                onClicked: picker.open()
            }
            Rectangle { Layout.fillHeight: true; Layout.topMargin: 12; Layout.bottomMargin: 12; implicitWidth: 1; color: NoluTheme.tDivider }
            TextField {
                id: input
                objectName: "phoneInput"
                Layout.fillWidth: true
                enabled: root.enabled
                placeholderText: "phone number"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: 16
                background: null
                inputMethodHints: Qt.ImhDialableCharactersOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9 ()+\-]{0,20}/ }
                onTextEdited: root.edited(root.dialCode, text)
            }
        }
    }
    Text {
        id: invalidText
        objectName: "invalidNumberText"
        visible: input.text.length > 0 && !root.valid
        text: "Invalid Mobile Number"
        color: NoluTheme.tError
        font.pixelSize: 12
        leftPadding: 12
    }

    CountryPicker {
        id: picker
        onPicked: country => {
            root.country = country
            root.countryPicked(root.dialCode)
            root.edited(root.dialCode, input.text)
        }
    }
}
