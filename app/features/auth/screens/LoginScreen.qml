import QtQuick
import Nolu.App

// Stands in for the LoginScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "LoginScreen"
}
