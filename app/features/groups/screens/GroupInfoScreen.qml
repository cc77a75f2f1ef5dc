import QtQuick
import Nolu.App

// Stands in for the GroupInfoScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "GroupInfoScreen"
    property var groupId
    args: ({ groupId: screen.groupId })
}
