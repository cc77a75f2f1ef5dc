pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The searchable list of CountryTable in a modal popup; `picked` gives the
// chosen country's map ({iso, name, dial, flag, minDigits, maxDigits}).
Popup {
    id: popup
    signal picked(var country)

    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    height: Math.min(520, parent ? parent.height - 64 : 520)
    padding: NoluTheme.spaceMd
    background: Rectangle {
        radius: NoluTheme.radiusLg
        color: NoluTheme.tCard
    }
    onOpened: {
        search.text = "";
        search.forceActiveFocus();
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: NoluTheme.spaceSm
        TextField {
            id: search
            objectName: "countrySearch"
            Layout.fillWidth: true
            placeholderText: "Search country"
            color: NoluTheme.tText
            placeholderTextColor: NoluTheme.tHint
        }
        ListView {
            id: list
            objectName: "countryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: CountryTable.countries(search.text)
            delegate: ItemDelegate {
                id: countryRow
                required property var modelData
                width: ListView.view.width
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceMd
                    Text {
                        readonly property bool holdsContent: true
                        text: countryRow.modelData.flag
                        font.pixelSize: 20
                    }
                    Text {
                        Layout.fillWidth: true
                        text: countryRow.modelData.name
                        color: NoluTheme.tText
                        font.pixelSize: 15
                        elide: Text.ElideRight
                    }
                    Text {
                        text: "+" + countryRow.modelData.dial
                        color: NoluTheme.tTextSec
                        font.pixelSize: 14
                    }
                }
                onClicked: {
                    popup.picked(modelData);
                    popup.close();
                }
            }
        }
    }
}
