import QtQuick
import Nolu.App

// Stands in for the ChangePasswordScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "ChangePasswordScreen"
}
