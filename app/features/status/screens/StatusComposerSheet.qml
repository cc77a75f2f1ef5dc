// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nolu.App

// The full-height text status composer over the selected gradient. Its state
// lives for one opening: a fresh StatusComposer each time it opens.
Popup {
    id: sheet
    objectName: "statusComposer"
    property StatusScreenController screenController
    readonly property StatusComposer composer: content.item ? content.item.composer : null // qmllint disable type

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Item {
    }
    onOpened: content.active = true
    onClosed: content.active = false

    contentItem: Loader {
        id: content
        active: false
        sourceComponent: page
    }

    Component {
        id: page
        Item {
            id: pageRoot
            readonly property alias composer: composerState

            StatusComposer {
                id: composerState
                screen: sheet.screenController
                onCloseRequested: sheet.close()
            }

            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: pageRoot.width
                        y2: pageRoot.height
                        GradientStop {
                            position: 0
                            color: composerState.gradientFrom
                            Behavior on color  {
                                ColorAnimation {
                                    duration: 300
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                        GradientStop {
                            position: 1
                            color: composerState.gradientTo
                            Behavior on color  {
                                ColorAnimation {
                                    duration: 300
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                    }
                    startX: 0
                    startY: 0
                    PathLine {
                        x: pageRoot.width
                        y: 0
                    }
                    PathLine {
                        x: pageRoot.width
                        y: pageRoot.height
                    }
                    PathLine {
                        x: 0
                        y: pageRoot.height
                    }
                    PathLine {
                        x: 0
                        y: 0
                    }
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: NoluTheme.spaceLg
                spacing: NoluTheme.spaceMd

                RowLayout {
                    Layout.fillWidth: true
                    spacing: NoluTheme.spaceSm
                    NoluIconButton {
                        objectName: "composerClose"
                        iconName: "close"
                        iconColor: NoluTheme.onMedia
                        onClicked: sheet.close()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    RoundButton {
                        objectName: "composerSize"
                        implicitWidth: 44
                        implicitHeight: 44
                        onClicked: composerState.nextSize()
                        background: Rectangle {
                            radius: 22
                            color: Qt.alpha(NoluTheme.scrim, 0.25)
                        }
                        contentItem: Text {
                            text: composerState.sizeLabel
                            color: NoluTheme.onMedia
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: NoluTheme.textBody
                            font.weight: Font.Bold
                            font.family: NoluTheme.fontFamily
                        }
                    }
                    RoundButton {
                        objectName: "composerAlign"
                        implicitWidth: 44
                        implicitHeight: 44
                        onClicked: composerState.nextAlignment()
                        background: Rectangle {
                            radius: 22
                            color: Qt.alpha(NoluTheme.scrim, 0.25)
                        }
                        contentItem: NoluIcon {
                            name: composerState.alignmentIcon
                            color: NoluTheme.onMedia
                        }
                    }
                    RoundButton {
                        objectName: "composerPhoto"
                        implicitWidth: 44
                        implicitHeight: 44
                        onClicked: composerState.pickPhoto()
                        background: Rectangle {
                            radius: 22
                            color: Qt.alpha(NoluTheme.scrim, 0.25)
                        }
                        contentItem: NoluIcon {
                            name: "photo_library"
                            color: NoluTheme.onMedia
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea {
                        id: field
                        objectName: "composerField"
                        property bool holdsContent: true
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        height: Math.min(parent.height, implicitHeight)
                        focus: true
                        wrapMode: TextEdit.Wrap
                        color: NoluTheme.onMedia
                        horizontalAlignment: composerState.alignment
                        font.pixelSize: composerState.fontSize
                        font.weight: Font.Bold
                        font.family: NoluTheme.fontFamily
                        // The style hides its own hint in a focused, centred field.
                        background: Text {
                            objectName: "composerHint"
                            visible: field.length === 0
                            width: field.width
                            topPadding: field.topPadding
                            leftPadding: field.leftPadding
                            rightPadding: field.rightPadding
                            text: "What's on your mind?"
                            color: Qt.alpha(NoluTheme.onMedia, 0.6)
                            horizontalAlignment: field.horizontalAlignment
                            font: field.font
                        }
                        Component.onCompleted: forceActiveFocus()
                        // A new alignment is not drawn until the text is laid out again.
                        onHorizontalAlignmentChanged: {
                            const at = cursorPosition;
                            const kept = text;
                            text = "";
                            text = kept;
                            cursorPosition = at;
                        }
                        onTextChanged: {
                            const kept = composerState.setText(text);
                            if (kept !== text) {
                                const at = Math.min(cursorPosition, kept.length);
                                text = kept;
                                cursorPosition = at;
                            }
                        }
                    }
                }

                Text {
                    objectName: "composerCounter"
                    Layout.alignment: Qt.AlignRight
                    text: composerState.counterText
                    color: composerState.counterRed ? NoluTheme.tError : Qt.alpha(NoluTheme.onMedia, 160 / 255)
                    font.pixelSize: NoluTheme.textCaption
                    font.family: NoluTheme.fontFamily
                }

                ListView {
                    objectName: "composerGradients"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    orientation: ListView.Horizontal
                    spacing: NoluTheme.spaceMd
                    model: composerState.gradients
                    delegate: Item {
                        id: swatch
                        required property var modelData
                        required property int index
                        objectName: "swatch_" + index
                        readonly property bool selected: index === composerState.gradientIndex
                        width: 44
                        height: 56
                        Rectangle {
                            anchors.centerIn: parent
                            width: swatch.selected ? 40 : 32
                            height: width
                            radius: width / 2
                            border.width: swatch.selected ? 3 : 1.5
                            border.color: swatch.selected ? NoluTheme.onMedia : Qt.alpha(NoluTheme.onMedia, 0.54)
                            gradient: Gradient {
                                GradientStop {
                                    position: 0
                                    color: swatch.modelData.from
                                }
                                GradientStop {
                                    position: 1
                                    color: swatch.modelData.to
                                }
                            }
                            Behavior on width  {
                                NumberAnimation {
                                    duration: 180
                                }
                            }
                        }
                        // The swatch delegate has its own `state`: the composer goes by its id.
                        TapHandler {
                            onTapped: composerState.gradientIndex = swatch.index
                        }
                    }
                }

                NoluFilledButton {
                    objectName: "postStatusButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    text: "Post Status"
                    busy: composerState.posting
                    enabled: !composerState.posting
                    onClicked: composerState.post()
                }
            }
        }
    }
}
