import QtQuick
import Nolu.App

// Stands in for the LockedChatsScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "LockedChatsScreen"
}
