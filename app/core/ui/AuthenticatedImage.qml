import QtQuick
import Nolu.App

// An image from the media cache: shown in the first frame when the cache
// has it, downloaded with the token otherwise.
Item {
    id: root

    property string image
    property int fillMode: Image.PreserveAspectFit
    property Component placeholder: null
    property Component errorView: null
    signal loaded

    readonly property alias loading: loader.loading
    readonly property alias failed: loader.failed

    AuthenticatedImageLoader {
        id: loader
        address: root.image
        onLoaded: root.loaded()
    }

    Image {
        id: photo
        objectName: "photo"
        anchors.fill: parent
        fillMode: root.fillMode
        source: loader.localFile
        visible: status === Image.Ready
    }

    Loader {
        objectName: "placeholder"
        anchors.fill: parent
        active: loader.loading && root.placeholder !== null
        sourceComponent: root.placeholder
    }

    Loader {
        objectName: "errorView"
        anchors.fill: parent
        active: !loader.loading && (loader.failed || photo.status === Image.Error)
        sourceComponent: root.errorView
    }
}
