import QtQuick
import Nolu.App

// Stands in for the WelcomeScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "WelcomeScreen"
}
