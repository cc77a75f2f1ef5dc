import QtQuick
import Nolu.App

// The background of one conversation's body: its own wallpaper, else the one
// for all chats, else the theme's chat background. Put it behind the message
// list; openSheet() shows the "Chat Wallpaper" sheet for this conversation.
Item {
    id: wallpaper
    property string conversationId
    readonly property alias controller: ctl

    function openSheet() {
        sheet.open();
    }

    objectName: "chatWallpaper"

    ChatWallpaperController {
        id: ctl
        conversationId: wallpaper.conversationId
        dark: NoluTheme.isDark
    }

    Rectangle {
        objectName: "wallpaperFill"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop {
                position: 0
                color: ctl.topColor
            }
            GradientStop {
                position: 1
                color: ctl.bottomColor
            }
        }
    }
    Image {
        objectName: "wallpaperPicture"
        anchors.fill: parent
        visible: ctl.kind === "picture" && status === Image.Ready
        source: ctl.kind === "picture" ? ctl.pictureUrl : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        sourceSize.width: Math.max(1, width)
    }

    ChatWallpaperSheet {
        id: sheet
        controller: ctl
    }
}
