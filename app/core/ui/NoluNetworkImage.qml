// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Nolu.App

// A rectangular protected image with a loading placeholder and a
// broken-image fallback.
Item {
    id: root

    property string image
    property int fillMode: Image.PreserveAspectFit
    property Component errorView: null
    property real cornerRadius: 0
    // Theme roles tCard and tHint.
    property color cardColor: NoluTheme.tCard
    property color hintColor: NoluTheme.tHint

    readonly property string address: Images.networkAddress(image)
    // Why the picture failed this session (empty: it did not); it is not
    // asked for again until retry().
    readonly property string failure: Images.failureOf(address, Images.failureGeneration)
    readonly property int status: !Images.hasToken || failure.length > 0 ? Image.Error : photo.status
    // Width over height of the picture as loaded (shown whole); 0 until it is.
    readonly property real naturalAspect: photo.status === Image.Ready && photo.implicitHeight > 0 ? photo.implicitWidth / photo.implicitHeight : 0

    function retry() {
        Images.retry(address);
    }

    implicitWidth: 200
    implicitHeight: 200

    Image {
        id: photo
        objectName: "photo"
        anchors.fill: parent
        asynchronous: true
        fillMode: root.fillMode
        sourceSize: Images.pixelSize(Math.ceil(root.width), Math.ceil(root.height))
        source: Images.hasToken && root.failure.length === 0 && root.address.length > 0 && root.width > 0 && root.height > 0 ? Images.source(root.address, "rect", Math.round(root.cornerRadius), root.fillMode === Image.PreserveAspectCrop ? "cover" : "contain", Images.tokenGeneration) : ""
        visible: status === Image.Ready
    }

    Rectangle {
        objectName: "placeholder"
        anchors.fill: parent
        visible: root.status === Image.Loading
        color: root.cardColor
        radius: root.cornerRadius
        NoluSpinner {
            objectName: "spinner"
            anchors.centerIn: parent
            width: 24
            height: 24
            running: parent.visible
            address: root.address
            color: NoluTheme.saffron
        }
    }

    Loader {
        objectName: "errorView"
        anchors.fill: parent
        active: root.status === Image.Error || (root.status === Image.Null && !Images.hasToken)
        sourceComponent: root.errorView ? root.errorView : fallback
    }

    Component {
        id: fallback
        Rectangle {
            objectName: "fallback"
            color: root.cardColor
            radius: root.cornerRadius
            BrokenImageIcon {
                anchors.centerIn: parent
                color: root.hintColor
            }
        }
    }
}
