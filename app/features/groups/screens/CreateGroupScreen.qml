import QtQuick
import Nolu.App

// Stands in for the CreateGroupScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "CreateGroupScreen"
}
