// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nolu.App

// The full-screen status viewer over the window. Each opening gets a fresh
// StatusViewController, so the viewers cache lives exactly as long as it.
Popup {
    id: dialog
    objectName: "statusViewer"
    readonly property StatusViewController controller: content.item ? content.item.ctl : null // qmllint disable type

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // A black page: nothing of the app shows around a photo or a video.
    background: Rectangle {
        objectName: "statusPage"
        color: NoluTheme.statusPage
    }

    // False when the group has nothing to show.
    function openOn(screenController, otherIndex) {
        content.active = false;
        content.active = true;
        // qmllint disable type
        if (!screenController.openViewer(content.item.ctl, otherIndex)) {
            // qmllint enable type
            content.active = false;
            return false;
        }
        open();
        return true;
    }
    onClosed: {
        // qmllint disable type
        if (content.item)
            content.item.ctl.close();
        // qmllint enable type
        Qt.callLater(() => {
                if (!dialog.opened)
                    content.active = false;
            });
    }

    contentItem: Loader {
        id: content
        active: false
        sourceComponent: page
    }

    Component {
        id: page
        Item {
            id: root
            readonly property alias ctl: view
            readonly property color white: NoluTheme.onMedia
            property real sheetFraction: 0.5

            StatusViewController {
                id: view
                onShownChanged: if (!shown)
                    dialog.close()
                onViewersRequested: root.sheetFraction = 0.5
            }

            // The status itself.
            Item {
                id: stage
                anchors.fill: parent

                Rectangle {
                    anchors.fill: parent
                    visible: view.kind === "text" && view.colours.length < 2
                    color: view.colours.length > 0 ? view.colours[0] : NoluTheme.scrim
                }
                Shape {
                    anchors.fill: parent
                    visible: view.kind === "text" && view.colours.length >= 2
                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: LinearGradient {
                            x1: 0
                            y1: 0
                            x2: stage.width
                            y2: stage.height
                            GradientStop {
                                position: 0
                                color: view.colours.length > 0 ? view.colours[0] : NoluTheme.scrim
                            }
                            GradientStop {
                                position: 1
                                color: view.colours.length > 1 ? view.colours[view.colours.length - 1] : NoluTheme.scrim
                            }
                        }
                        startX: 0
                        startY: 0
                        PathLine {
                            x: stage.width
                            y: 0
                        }
                        PathLine {
                            x: stage.width
                            y: stage.height
                        }
                        PathLine {
                            x: 0
                            y: stage.height
                        }
                        PathLine {
                            x: 0
                            y: 0
                        }
                    }
                }
                Text {
                    objectName: "statusText"
                    property bool holdsContent: true
                    visible: view.kind === "text"
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceXxl
                    text: view.text
                    textFormat: Text.PlainText
                    color: root.white
                    font.pixelSize: NoluTheme.textDisplay
                    font.weight: Font.ExtraBold
                    font.family: NoluTheme.fontFamily
                    lineHeight: 1.3
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                // A fresh image or player for every status.
                Repeater {
                    model: view.kind === "photo" ? [view.statusId] : []
                    delegate: AuthenticatedImage {
                        required property string modelData
                        objectName: "statusPhoto"
                        width: stage.width
                        height: stage.height
                        image: view.mediaUrl
                        fillMode: Image.PreserveAspectCrop
                        errorView: Component {
                            Item {
                                BrokenImageIcon {
                                    anchors.centerIn: parent
                                }
                            }
                        }
                        onLoaded: view.mediaLoaded(modelData)
                    }
                }
                Repeater {
                    model: view.kind === "video" ? [view.statusId] : []
                    delegate: StatusVideoPlayer {
                        required property string modelData
                        objectName: "statusVideo"
                        width: stage.width
                        height: stage.height
                        url: view.mediaUrl
                        onLoaded: view.mediaLoaded(modelData)
                        onEnded: view.videoEnded(modelData)
                    }
                }

                Item {
                    anchors.fill: parent
                    visible: view.kind !== "text"
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop {
                                position: 0
                                color: Qt.alpha(NoluTheme.scrim, 0.38)
                            }
                            GradientStop {
                                position: 0.3
                                color: "transparent"
                            }
                            GradientStop {
                                position: 0.7
                                color: "transparent"
                            }
                            GradientStop {
                                position: 1
                                color: Qt.alpha(NoluTheme.scrim, 0.45)
                            }
                        }
                    }
                    NoluSpinner {
                        objectName: "mediaSpinner"
                        anchors.centerIn: parent
                        width: 48
                        height: 48
                        visible: view.waitingForMedia
                        running: visible
                        address: view.mediaUrl
                        strokeWidth: 4
                        color: root.white
                    }
                    Rectangle {
                        visible: view.text.length > 0
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: NoluTheme.spaceXl
                        anchors.rightMargin: NoluTheme.spaceXl
                        anchors.bottomMargin: 80
                        height: caption.implicitHeight + 2 * NoluTheme.spaceMd
                        radius: NoluTheme.radiusMd
                        color: Qt.alpha(NoluTheme.scrim, 0.54)
                        Text {
                            id: caption
                            property bool holdsContent: true
                            anchors.fill: parent
                            anchors.margins: NoluTheme.spaceMd
                            text: view.text
                            textFormat: Text.PlainText
                            color: root.white
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            font.family: NoluTheme.fontFamily
                        }
                    }
                }
            }

            // Taps step, a long press pauses, a vertical fling closes or
            // opens the viewers; the controls above take their own taps.
            MouseArea {
                id: gestures
                objectName: "statusGestures"
                anchors.fill: parent
                property real pressY: 0
                property real lastY: 0
                property double lastT: 0
                property real velocity: 0
                property bool held: false
                property bool dragged: false
                onPressed: mouse => {
                    pressY = lastY = mouse.y;
                    lastT = Date.now();
                    velocity = 0;
                    held = false;
                    dragged = false;
                }
                onPositionChanged: mouse => {
                    const now = Date.now();
                    if (now > lastT)
                        velocity = (mouse.y - lastY) * 1000 / (now - lastT);
                    lastY = mouse.y;
                    lastT = now;
                    if (Math.abs(mouse.y - pressY) > 16)
                        dragged = true;
                }
                onPressAndHold: {
                    if (!dragged) {
                        held = true;
                        view.holdStarted();
                    }
                }
                onReleased: mouse => {
                    if (held)
                        view.holdEnded();
                    else if (dragged)
                        view.dragEnded(velocity);
                    else
                        view.tapAt(mouse.x, width);
                }
                onCanceled: if (held)
                    view.holdEnded()
            }

            // Progress segments and the owner's header.
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: NoluTheme.spaceSm
                spacing: NoluTheme.spaceSm

                Row {
                    objectName: "progressSegments"
                    Layout.fillWidth: true
                    spacing: 2
                    Repeater {
                        model: view.count
                        delegate: Rectangle {
                            id: segment
                            required property int index
                            width: (parent.width - 2 * (view.count - 1)) / Math.max(1, view.count)
                            height: 3
                            radius: 1.5
                            color: Qt.alpha(root.white, 0.38)
                            Rectangle {
                                height: parent.height
                                radius: 1.5
                                color: root.white
                                width: parent.width * (segment.index < view.index ? 1 : segment.index > view.index || view.waitingForMedia ? 0 : view.progress)
                            }
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: NoluTheme.spaceSm
                    NoluAvatar {
                        radius: 18
                        image: view.ownerPhoto
                        name: view.ownerName
                        tapToView: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            objectName: "ownerName"
                            Layout.fillWidth: true
                            text: view.ownerName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: root.white
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            font.family: NoluTheme.fontFamily
                        }
                        Text {
                            objectName: "statusTime"
                            text: view.timeText
                            color: Qt.alpha(root.white, 0.7)
                            font.pixelSize: 11
                            font.family: NoluTheme.fontFamily
                        }
                    }
                    NoluIconButton {
                        objectName: "deleteStatusButton"
                        visible: view.isOwn
                        iconName: "delete_outline"
                        iconColor: root.white
                        ToolTip.visible: hovered
                        ToolTip.text: "Delete update"
                        onClicked: view.askDelete()
                    }
                    NoluIconButton {
                        objectName: "closeViewerButton"
                        iconName: "close"
                        iconColor: root.white
                        ToolTip.visible: hovered
                        ToolTip.text: "Close"
                        onClicked: view.close()
                    }
                }
            }

            // Own statuses: views and reactions.
            AbstractButton {
                objectName: "viewsBar"
                visible: view.isOwn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 56
                onClicked: view.showViewers()
                background: Rectangle {
                    color: Qt.alpha(NoluTheme.scrim, 0.54)
                }
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceSm
                    Item {
                        Layout.preferredWidth: NoluTheme.spaceSm
                    }
                    NoluIcon {
                        name: "visibility"
                        color: root.white
                        size: NoluTheme.iconSm
                    }
                    Text {
                        objectName: "viewText"
                        text: view.viewText
                        color: root.white
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.DemiBold
                        font.family: NoluTheme.fontFamily
                    }
                    Rectangle {
                        visible: view.reactionsChip.length > 0
                        radius: NoluTheme.radiusSm
                        color: Qt.alpha(root.white, 0.15)
                        implicitWidth: chip.implicitWidth + 2 * NoluTheme.spaceSm
                        implicitHeight: chip.implicitHeight + NoluTheme.spaceXs
                        Text {
                            id: chip
                            property bool holdsContent: true
                            anchors.centerIn: parent
                            text: view.reactionsChip
                            color: root.white
                            font.pixelSize: NoluTheme.textBody
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    NoluIcon {
                        name: "keyboard_arrow_up"
                        color: root.white
                    }
                    Item {
                        Layout.preferredWidth: NoluTheme.spaceSm
                    }
                }
            }

            // Others' statuses: quick reactions.
            Rectangle {
                objectName: "quickReactBar"
                property bool holdsContent: true
                visible: !view.isOwn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: NoluTheme.spaceLg
                height: 56
                radius: NoluTheme.radiusXl
                color: Qt.alpha(NoluTheme.scrim, 0.54)
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: NoluTheme.spaceLg
                    anchors.rightMargin: NoluTheme.spaceSm
                    spacing: NoluTheme.spaceXs
                    Text {
                        text: "Quick React"
                        color: root.white
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.DemiBold
                        font.family: NoluTheme.fontFamily
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Repeater {
                        model: view.quickReactions
                        delegate: AbstractButton {
                            id: reactButton
                            required property string modelData
                            required property int index
                            objectName: "react_" + index
                            implicitWidth: 40
                            implicitHeight: 40
                            onClicked: view.react(modelData)
                            contentItem: Text {
                                text: reactButton.modelData
                                font.pixelSize: 24
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                radius: 20
                                color: root.white
                                opacity: reactButton.down ? 0.2 : 0
                            }
                        }
                    }
                }
            }

            // The viewers sheet: a snapshot of the list when it opened.
            Item {
                id: sheet
                objectName: "viewersSheet"
                anchors.fill: parent
                visible: view.sheetOpen
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.viewersClosed()
                    Rectangle {
                        anchors.fill: parent
                        color: Qt.alpha(NoluTheme.scrim, 0.4)
                    }
                }
                Rectangle {
                    id: panel
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.height * root.sheetFraction
                    color: NoluTheme.tSurface
                    radius: NoluTheme.radiusXl
                    MouseArea {
                        anchors.fill: parent
                    } // keeps taps inside
                    Rectangle {
                        // square lower corners
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: NoluTheme.radiusXl
                        color: parent.color
                    }
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0
                        Item {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 24
                            Rectangle {
                                anchors.centerIn: parent
                                width: 40
                                height: 4
                                radius: 2
                                color: NoluTheme.tDivider
                            }
                            DragHandler {
                                target: null
                                xAxis.enabled: false
                                property real startFraction: 0.5
                                onActiveChanged: if (active)
                                    startFraction = root.sheetFraction
                                onTranslationChanged: root.sheetFraction = Math.max(0.3, Math.min(0.85, startFraction - translation.y / root.height))
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: NoluTheme.spaceLg
                            Layout.bottomMargin: NoluTheme.spaceSm
                            spacing: NoluTheme.spaceSm
                            NoluIcon {
                                name: "visibility"
                                color: NoluTheme.tPrimary
                            }
                            Text {
                                objectName: "sheetTitle"
                                text: view.sheetTitle
                                color: NoluTheme.tText
                                font.pixelSize: NoluTheme.textBodyLarge
                                font.weight: Font.Bold
                                font.family: NoluTheme.fontFamily
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            height: 1
                            color: NoluTheme.tDivider
                        }
                        Text {
                            objectName: "noViews"
                            visible: view.sheetViewers.length === 0
                            Layout.fillWidth: true
                            Layout.topMargin: NoluTheme.spaceXl
                            horizontalAlignment: Text.AlignHCenter
                            text: "No views yet"
                            color: NoluTheme.tHint
                            font.pixelSize: NoluTheme.textBody
                            font.family: NoluTheme.fontFamily
                        }
                        ListView {
                            objectName: "viewersList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            model: view.sheetViewers
                            delegate: Item {
                                id: viewerRow
                                required property var modelData
                                width: ListView.view.width
                                height: 64
                                NoluAvatar {
                                    id: viewerAvatar
                                    x: NoluTheme.spaceLg
                                    anchors.verticalCenter: parent.verticalCenter
                                    radius: 20
                                    image: viewerRow.modelData.avatar
                                    name: viewerRow.modelData.name
                                    tapToView: true
                                }
                                Column {
                                    anchors.left: viewerAvatar.right
                                    anchors.leftMargin: NoluTheme.spaceMd
                                    anchors.right: reaction.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        width: parent.width
                                        text: viewerRow.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: NoluTheme.tText
                                        font.pixelSize: NoluTheme.textBodyLarge
                                        font.family: NoluTheme.fontFamily
                                    }
                                    Text {
                                        visible: text.length > 0
                                        text: viewerRow.modelData.time
                                        color: NoluTheme.tTextSec
                                        font.pixelSize: NoluTheme.textCaption
                                        font.family: NoluTheme.fontFamily
                                    }
                                }
                                Rectangle {
                                    id: reaction
                                    property bool holdsContent: true
                                    visible: viewerRow.modelData.reaction.length > 0
                                    anchors.right: parent.right
                                    anchors.rightMargin: NoluTheme.spaceLg
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: visible ? reactionText.implicitWidth + 2 * NoluTheme.spaceSm : 0
                                    height: 28
                                    radius: 14
                                    color: NoluTheme.primaryContainer
                                    Text {
                                        id: reactionText
                                        anchors.centerIn: parent
                                        text: viewerRow.modelData.reaction
                                        font.pixelSize: NoluTheme.textBody
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The deletion's confirmation.
            Item {
                objectName: "deleteConfirm"
                anchors.fill: parent
                visible: view.deleteAsked
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.cancelDelete()
                    Rectangle {
                        anchors.fill: parent
                        color: Qt.alpha(NoluTheme.scrim, 0.5)
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 2 * NoluTheme.spaceXl, 360)
                    height: confirmColumn.implicitHeight + 2 * NoluTheme.spaceXl
                    radius: NoluTheme.radiusXl
                    color: NoluTheme.tCard
                    MouseArea {
                        anchors.fill: parent
                    }
                    ColumnLayout {
                        id: confirmColumn
                        anchors.fill: parent
                        anchors.margins: NoluTheme.spaceXl
                        spacing: NoluTheme.spaceLg
                        Text {
                            Layout.fillWidth: true
                            text: "Delete status update?"
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textTitle
                            font.weight: Font.Bold
                            font.family: NoluTheme.fontFamily
                            wrapMode: Text.Wrap
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "This update will be permanently removed for everyone."
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textBody
                            font.family: NoluTheme.fontFamily
                            wrapMode: Text.Wrap
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignRight
                            spacing: NoluTheme.spaceSm
                            NoluTextButton {
                                objectName: "cancelDelete"
                                text: "Cancel"
                                onClicked: view.cancelDelete()
                            }
                            Button {
                                id: deleteButton
                                objectName: "confirmDelete"
                                text: "Delete"
                                onClicked: view.confirmDelete()
                                background: Rectangle {
                                    radius: 20
                                    color: NoluTheme.tError
                                }
                                contentItem: Text {
                                    text: deleteButton.text
                                    color: NoluTheme.onError
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: NoluTheme.textBody
                                    font.weight: Font.Bold
                                    font.family: NoluTheme.fontFamily
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
