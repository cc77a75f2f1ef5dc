import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The update sheet: a modal bottom sheet over a dimmed barrier. A forced
// sheet has no "Later", and neither the barrier nor back closes it. A layer
// of the overlay over the whole window, so it stands above any open sheet
// and takes every key while it shows.
Popup {
    id: root
    objectName: "updateSheetLayer"
    required property UpdateSheetController controller

    readonly property bool downloading: controller.phase === UpdateSheetController.Downloading
    readonly property bool verifying: controller.phase === UpdateSheetController.Verifying
    readonly property bool ready: controller.phase === UpdateSheetController.ReadyToInstall

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: controller.forced ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: null
    Component.onCompleted: open()
    onClosed: controller.requestClose()

    contentItem: Item {
        objectName: "updateSheet"

        Rectangle {
            anchors.fill: parent
            color: NoluTheme.scrim
            opacity: 0.5
            MouseArea {
                objectName: "updateBarrier"
                anchors.fill: parent
                onClicked: root.controller.requestClose()
            }
        }

        Rectangle {
            id: sheet
            objectName: "updateSheetBody"
            width: Math.min(parent.width, 560)
            height: body.implicitHeight + 2 * NoluTheme.spaceXl
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            color: NoluTheme.tSurface
            radius: NoluTheme.radiusXl
            // Square lower corners: the sheet sits on the window's edge.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
            MouseArea {
                anchors.fill: parent
            }
            DragHandler {
                target: null
                xAxis.enabled: false
                onActiveChanged: if (!active && translation.y > 80)
                    root.controller.requestClose()
            }

            ColumnLayout {
                id: body
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: NoluTheme.spaceXl
                spacing: NoluTheme.spaceLg

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 40
                    height: 4
                    radius: 2
                    color: NoluTheme.tDivider
                }

                RowLayout {
                    spacing: NoluTheme.spaceMd
                    Rectangle {
                        width: 52
                        height: 52
                        radius: 26
                        color: Qt.alpha(NoluTheme.tPrimary, 0.15)
                        NoluIcon {
                            id: pulseIcon
                            anchors.centerIn: parent
                            name: "system_update"
                            size: NoluTheme.iconLg
                            color: NoluTheme.tPrimary
                            // It pulses only while work is under way: an idle
                            // sheet draws no frames.
                            readonly property bool busy: root.downloading || root.verifying || root.controller.installing
                            onBusyChanged: if (!busy)
                                scale = 1
                            SequentialAnimation on scale  {
                                objectName: "updatePulse"
                                running: pulseIcon.busy
                                loops: Animation.Infinite
                                NumberAnimation {
                                    from: 0.85
                                    to: 1.0
                                    duration: 1200
                                    easing.type: Easing.InOutQuad
                                }
                                NumberAnimation {
                                    from: 1.0
                                    to: 0.85
                                    duration: 1200
                                    easing.type: Easing.InOutQuad
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "Update Available"
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textTitle
                            font.weight: Font.Bold
                        }
                        Label {
                            objectName: "updateVersionLine"
                            text: "NOLU v" + root.controller.versionName + " (Build " + root.controller.build + ")"
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textBody
                        }
                    }
                    Rectangle {
                        objectName: "requiredBadge"
                        visible: root.controller.forced
                        radius: NoluTheme.radiusSm
                        color: NoluTheme.errorContainer
                        implicitWidth: badgeText.implicitWidth + 2 * NoluTheme.spaceSm
                        implicitHeight: badgeText.implicitHeight + NoluTheme.spaceXs
                        Label {
                            id: badgeText
                            anchors.centerIn: parent
                            text: "REQUIRED"
                            color: NoluTheme.onErrorContainer
                            font.pixelSize: NoluTheme.textCaption
                            font.weight: Font.Bold
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    radius: NoluTheme.radiusMd
                    color: NoluTheme.tCard
                    implicitHeight: notesColumn.implicitHeight + 2 * NoluTheme.spaceMd
                    ColumnLayout {
                        id: notesColumn
                        anchors.fill: parent
                        anchors.margins: NoluTheme.spaceMd
                        spacing: NoluTheme.spaceXs
                        Label {
                            text: "What's new"
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBody
                            font.weight: Font.Bold
                        }
                        Label {
                            Layout.fillWidth: true
                            text: root.controller.notes
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textBody
                        }
                    }
                }

                ColumnLayout {
                    visible: root.downloading
                    Layout.fillWidth: true
                    spacing: NoluTheme.spaceXs
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "updateBytesLine"
                            Layout.fillWidth: true
                            text: root.controller.bytesLine
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textCaption
                        }
                        Label {
                            objectName: "updateRate"
                            text: root.controller.rateText
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textCaption
                        }
                    }
                    ProgressBar {
                        id: bar
                        objectName: "updateProgress"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: root.controller.progress
                        indeterminate: root.controller.progress <= 0
                        background: Rectangle {
                            implicitHeight: 6
                            radius: 3
                            color: NoluTheme.tDivider
                        }
                        contentItem: Item {
                            implicitHeight: 6
                            clip: true
                            Rectangle {
                                visible: !bar.indeterminate
                                width: bar.visualPosition * parent.width
                                height: parent.height
                                radius: 3
                                color: NoluTheme.tPrimary
                            }
                            Rectangle {
                                id: runner
                                visible: bar.indeterminate
                                width: parent.width * 0.3
                                height: parent.height
                                radius: 3
                                color: NoluTheme.tPrimary
                                NumberAnimation on x  {
                                    running: bar.indeterminate && bar.visible
                                    loops: Animation.Infinite
                                    from: -runner.width
                                    to: bar.width
                                    duration: 1200
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "updatePercent"
                        text: root.controller.percentText
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                    }
                }

                RowLayout {
                    visible: root.verifying
                    spacing: NoluTheme.spaceSm
                    BusyIndicator {
                        implicitWidth: 20
                        implicitHeight: 20
                        running: root.verifying
                    }
                    Label {
                        text: "Verifying integrity…"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                }

                Rectangle {
                    objectName: "updateErrorBox"
                    visible: root.controller.errorText.length > 0
                    Layout.fillWidth: true
                    radius: NoluTheme.radiusMd
                    color: NoluTheme.errorContainer
                    implicitHeight: errorRow.implicitHeight + 2 * NoluTheme.spaceMd
                    RowLayout {
                        id: errorRow
                        anchors.fill: parent
                        anchors.margins: NoluTheme.spaceMd
                        spacing: NoluTheme.spaceSm
                        NoluIcon {
                            name: "error_outline"
                            size: NoluTheme.iconSm
                            color: NoluTheme.onErrorContainer
                        }
                        Label {
                            objectName: "updateErrorText"
                            Layout.fillWidth: true
                            text: root.controller.errorText
                            wrapMode: Text.Wrap
                            color: NoluTheme.onErrorContainer
                            font.pixelSize: NoluTheme.textBody
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: NoluTheme.spaceMd
                    NoluTextButton {
                        objectName: "updateLater"
                        visible: !root.controller.forced && !root.downloading && !root.controller.installing
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Later"
                        onClicked: root.controller.requestClose()
                    }
                    NoluFilledButton {
                        objectName: "updateMain"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        enabled: !root.downloading && !root.verifying && !root.controller.installing
                        text: root.downloading ? "Downloading…" : root.verifying ? "Verifying…" : root.ready ? "Install Now" : "Download & Install"
                        iconName: root.ready ? "install_desktop" : (root.downloading || root.verifying) ? "" : "download"
                        onClicked: root.ready ? root.controller.install() : root.controller.startDownload()
                    }
                }

                Label {
                    visible: root.controller.forced
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "This update is required to continue using NOLU."
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption
                }
            }
        }
    }
}
