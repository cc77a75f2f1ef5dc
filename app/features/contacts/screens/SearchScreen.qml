pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// People search by mobile number ("/search").
NoluPage {
    id: page
    objectName: "searchScreen"
    property string name: "SearchScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }

    SearchController {
        id: ctl
    }

    header: ToolBar {
        implicitHeight: 56
        background: Rectangle {
            color: NoluTheme.tSurface
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: NoluTheme.spaceXs
            anchors.rightMargin: NoluTheme.spaceSm
            spacing: NoluTheme.spaceSm
            NoluIconButton {
                objectName: "backButton"
                iconName: "arrow_back"
                iconColor: NoluTheme.tTextSec
                onClicked: Router.popPage()
            }
            TextField {
                id: field
                objectName: "numberField"
                Layout.fillWidth: true
                focus: true
                placeholderText: "Enter 10-digit mobile number…"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                inputMethodHints: Qt.ImhDialableCharactersOnly
                background: Item {
                }
                onTextEdited: ctl.text = text
                Component.onCompleted: forceActiveFocus()
            }
            NoluIconButton {
                objectName: "clearButton"
                visible: field.text.length > 0
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                onClicked: {
                    field.clear();
                    ctl.clear();
                }
            }
        }
    }

    BusyIndicator {
        objectName: "searchSpinner"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }

    ColumnLayout {
        objectName: "searchEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * NoluTheme.spaceXl, 420)
        visible: !ctl.loading && list.count === 0
        spacing: NoluTheme.spaceMd
        NoluIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "person_search"
            size: 64
            color: NoluTheme.tHint
        }
        Label {
            objectName: "searchHint"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: ctl.hint
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
        }
    }

    ListView {
        id: list
        objectName: "searchResults"
        anchors.fill: parent
        visible: !ctl.loading && count > 0
        clip: true
        model: ctl.results
        delegate: ItemDelegate {
            id: row
            required property string userId
            required property string name
            required property string photo
            required property string statusLine
            required property bool contactBadge
            objectName: "result_" + userId
            width: list.width
            padding: NoluTheme.spaceSm
            leftPadding: NoluTheme.spaceLg
            rightPadding: NoluTheme.spaceLg
            onClicked: ctl.openChat(userId)
            background: Rectangle {
                color: row.hovered ? NoluTheme.tCard : "transparent"
            }
            contentItem: RowLayout {
                spacing: NoluTheme.spaceMd
                NoluAvatar {
                    image: row.photo
                    name: row.name
                    radius: 24
                    tapToView: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        spacing: NoluTheme.spaceSm
                        Label {
                            objectName: "resultName"
                            text: row.name
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Rectangle {
                            objectName: "contactsBadge"
                            visible: row.contactBadge
                            implicitWidth: badgeText.implicitWidth + NoluTheme.spaceSm * 2
                            implicitHeight: badgeText.implicitHeight + NoluTheme.spaceXs
                            radius: NoluTheme.radiusSm
                            color: NoluTheme.primaryContainer
                            Label {
                                id: badgeText
                                anchors.centerIn: parent
                                text: "Contacts"
                                color: NoluTheme.onPrimaryContainer
                                font.pixelSize: NoluTheme.textCaption - 2
                                font.weight: Font.Bold
                            }
                        }
                    }
                    Label {
                        objectName: "resultSubtitle"
                        visible: row.statusLine.length > 0
                        Layout.fillWidth: true
                        text: row.statusLine
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption + 1
                        elide: Text.ElideRight
                    }
                }
                NoluIcon {
                    name: "chat"
                    color: NoluTheme.tPrimary
                }
            }
        }
    }
}
