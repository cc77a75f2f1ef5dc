import QtQuick
import QtQuick.Controls
import Nolu.App

// One photo over the whole window: zoom with the wheel (Ctrl or not) about
// the pointer, a pinch, Ctrl+plus and Ctrl+minus (Ctrl+0 fits it again); a
// double-click toggles the fitted photo and its own size; drag to pan; a
// click beside the photo closes. A layer of the overlay, so it opens
// over any sheet that showed the avatar, and Escape closes it alone.
Popup {
    id: layer
    objectName: "photoViewerLayer"

    property string title
    property string imageUrl
    property string tag

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: null
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 200
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 200
        }
    }
    // The viewer removes itself when it has closed.
    onClosed: layer.destroy()
    // Its keys (the zoom) are read by the content.
    onOpened: root.forceActiveFocus()

    contentItem: Item {
        id: root
        objectName: "photoViewer"
        readonly property string title: layer.title
        readonly property string imageUrl: layer.imageUrl
        readonly property string tag: layer.tag

        function close() {
            layer.close();
        }

        // The viewer's keys.
        focus: true
        Keys.onPressed: event => {
            if (!(event.modifiers & Qt.ControlModifier))
                return;
            const centre = Qt.point(body.width / 2, body.height / 2);
            if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
                body.zoomBy(body.keyStep, centre);
                event.accepted = true;
            } else if (event.key === Qt.Key_Minus || event.key === Qt.Key_Underscore) {
                body.zoomBy(1 / body.keyStep, centre);
                event.accepted = true;
            } else if (event.key === Qt.Key_0) {
                body.fit();
                event.accepted = true;
            }
        }

        PhotoViewerController {
            id: viewer
            imageUrl: root.imageUrl
        }
        // The wheel, with Ctrl or not, zooms about the pointer.
        WheelRelay {
            target: body
            onTurned: (x, y, angleDelta, modifiers) => body.zoomBy(Math.pow(1.0015, angleDelta), Qt.point(x, y))
        }

        Rectangle {
            anchors.fill: parent
            color: "black"
        }

        Item {
            id: body
            objectName: "body"
            anchors.fill: parent
            clip: true

            readonly property real fitScale: photo.implicitWidth > 0 && photo.implicitHeight > 0 ? Math.min(width / photo.implicitWidth, height / photo.implicitHeight) : 1
            readonly property real coverScale: photo.implicitWidth > 0 && photo.implicitHeight > 0 ? Math.max(width / photo.implicitWidth, height / photo.implicitHeight) : 1
            // Until the user zooms or pans, the whole photo stays fitted and centred,
            // also when the page gets its size only after the photo (or is resized).
            property bool adjusted: false

            function fit() {
                if (width <= 0 || height <= 0 || photo.status !== Image.Ready)
                    return;
                adjusted = false;
                photo.scale = fitScale;
                photo.x = (width - photo.width) / 2;
                photo.y = (height - photo.height) / 2;
            }
            onWidthChanged: if (!adjusted)
                fit()
            onHeightChanged: if (!adjusted)
                fit()

            // A click beside the photo closes; a double-click on it shows it at
            // its own size (100 %) about the pointer, and fitted again.
            readonly property real keyStep: 1.25
            function onPhoto(at) {
                const shown = photo.mapToItem(body, 0, 0, photo.width, photo.height);
                const left = Math.min(shown.x, shown.x + shown.width);
                const top = Math.min(shown.y, shown.y + shown.height);
                return photo.status === Image.Ready && at.x >= left && at.x <= left + Math.abs(shown.width) && at.y >= top && at.y <= top + Math.abs(shown.height);
            }
            function toggleZoom(at) {
                if (Math.abs(photo.scale - fitScale) > fitScale * 0.01) {
                    fit();
                    return;
                }
                // A photo smaller than the view is already larger than its own size when fitted.
                const target = fitScale < 0.99 ? 1 : fitScale * 2;
                zoomBy(target / photo.scale, at);
            }
            TapHandler {
                objectName: "closeTap"
                onTapped: (point, button) => {
                    if (!body.onPhoto(point.position)) {
                        if (tapCount === 1)
                            root.close();
                    } else if (tapCount === 2) {
                        body.toggleZoom(point.position);
                    }
                }
            }

            Image {
                id: photo
                objectName: "photo"
                width: implicitWidth
                height: implicitHeight
                x: (body.width - width) / 2
                y: (body.height - height) / 2
                scale: body.fitScale
                smooth: true
                mipmap: true
                asynchronous: true
                source: viewer.source
                visible: status === Image.Ready
                onStatusChanged: if (status === Image.Ready) {
                    body.adjusted = false;
                    body.fit();
                }

                PinchHandler {
                    onActiveChanged: if (active)
                        body.adjusted = true
                    minimumScale: body.fitScale
                    maximumScale: body.coverScale * 3
                    minimumRotation: 0
                    maximumRotation: 0
                }
                DragHandler {
                    onActiveChanged: if (active)
                        body.adjusted = true
                }
            }

            // Scales the photo by `factor` within its limits, keeping the point
            // `at` (in body coordinates) where it is.
            function zoomBy(factor, at) {
                adjusted = true;
                const next = Math.max(fitScale, Math.min(coverScale * 3, photo.scale * factor));
                const ratio = next / photo.scale;
                const cx = photo.x + photo.width / 2;
                const cy = photo.y + photo.height / 2;
                photo.x = at.x - (at.x - cx) * ratio - photo.width / 2;
                photo.y = at.y - (at.y - cy) * ratio - photo.height / 2;
                photo.scale = next;
            }

            NoluSpinner {
                objectName: "spinner"
                anchors.centerIn: parent
                width: 40
                height: 40
                strokeWidth: 3
                color: "white"
                running: visible
                visible: viewer.source.length === 0 || photo.status === Image.Loading
                // While the photo comes in it moves with its bytes.
                address: photo.status === Image.Loading ? viewer.address : ""
            }

            Column {
                objectName: "errorView"
                anchors.centerIn: parent
                spacing: 12
                visible: photo.status === Image.Error
                BrokenImageIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: "white"
                    width: 48
                    height: 40
                }
                Label {
                    text: "Unable to load photo"
                    color: "white"
                    font.pixelSize: 15
                }
            }
        }

        Rectangle {
            id: bar
            objectName: "bar"
            anchors {
                left: parent.left
                right: parent.right
                top: parent.top
            }
            height: 56
            color: NoluTheme.scrim

            NoluIconButton {
                id: closeButton
                objectName: "closeButton"
                anchors {
                    left: parent.left
                    leftMargin: NoluTheme.spaceXs
                    verticalCenter: parent.verticalCenter
                }
                iconName: "close"
                iconColor: NoluTheme.onMedia
                Accessible.name: "Close"
                onClicked: root.close()
            }
            Label {
                objectName: "title"
                anchors {
                    left: closeButton.right
                    leftMargin: 8
                    right: actions.left
                    verticalCenter: parent.verticalCenter
                }
                text: root.title
                color: NoluTheme.onMedia
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Row {
                id: actions
                anchors {
                    right: parent.right
                    rightMargin: 4
                    verticalCenter: parent.verticalCenter
                }
                NoluIconButton {
                    objectName: "openWithButton"
                    iconName: "open_in_new"
                    iconColor: NoluTheme.onMedia
                    Accessible.name: "Open With"
                    ToolTip.visible: hovered
                    ToolTip.text: "Open With"
                    onClicked: viewer.openWith(root)
                }
                NoluIconButton {
                    objectName: "saveButton"
                    iconName: "download"
                    iconColor: NoluTheme.onMedia
                    Accessible.name: "Save / Download"
                    ToolTip.visible: hovered
                    ToolTip.text: "Save / Download"
                    onClicked: viewer.save(root)
                }
            }
        }
    }
}
