import QtQuick
import Nolu.App

// Stands in for the PrivacyScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "PrivacyScreen"
}
