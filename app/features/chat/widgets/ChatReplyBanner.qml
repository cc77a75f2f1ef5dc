import QtQuick
import QtQuick.Layouts
import Nolu.App

// The message being answered, above the input bar, with its close button.
Item {
    id: banner
    property string sender
    property string text
    signal closeRequested

    implicitHeight: box.height + NoluTheme.spaceXs * 2

    Rectangle {
        id: box
        objectName: "replyBanner"
        x: NoluTheme.spaceSm
        y: NoluTheme.spaceXs
        width: banner.width - NoluTheme.spaceSm * 2
        height: column.implicitHeight + NoluTheme.spaceSm * 2
        radius: NoluTheme.radiusMd
        color: NoluTheme.tCard
        clip: true

        Rectangle {
            width: 3
            height: parent.height
            color: NoluTheme.tPrimary
        }
        ColumnLayout {
            id: column
            x: NoluTheme.spaceMd
            y: NoluTheme.spaceSm
            width: parent.width - NoluTheme.spaceMd - closeButton.width - NoluTheme.spaceSm
            spacing: 2
            Text {
                objectName: "replySender"
                Layout.fillWidth: true
                text: banner.sender
                color: NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textCaption
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                objectName: "replyText"
                Layout.fillWidth: true
                // One line shows: the text comes cut to a few hundred characters.
                text: banner.text
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption + 1
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
        }
        Item {
            id: closeButton
            objectName: "replyClose"
            width: 32
            height: 32
            anchors.right: parent.right
            anchors.rightMargin: NoluTheme.spaceXs
            anchors.verticalCenter: parent.verticalCenter
            NoluIcon {
                anchors.centerIn: parent
                name: "close"
                size: NoluTheme.iconSm
                color: NoluTheme.tTextSec
            }
            TapHandler {
                onTapped: banner.closeRequested()
            }
        }
    }

    // Slides up from 30 % of its height below when first shown. The layout
    // owns the banner's own y (its place between the list and the input
    // bar), so only the drawing is shifted.
    transform: Translate {
        id: shift
    }
    NumberAnimation {
        id: slide
        target: shift
        property: "y"
        from: banner.height * 0.3
        to: 0
        duration: 200
        easing.type: Easing.OutCubic
    }
    onVisibleChanged: if (visible) {
        slide.restart();
    }
}
