import QtQuick
import Nolu.App

// Stands in for the ChangeEmailScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "ChangeEmailScreen"
}
