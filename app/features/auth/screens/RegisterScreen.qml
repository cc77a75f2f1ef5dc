import QtQuick
import Nolu.App

// Stands in for the RegisterScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "RegisterScreen"
}
