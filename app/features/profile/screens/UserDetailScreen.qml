import QtQuick
import Nolu.App

// Stands in for the UserDetailScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "UserDetailScreen"
    property var userId
    args: ({ userId: screen.userId })
}
