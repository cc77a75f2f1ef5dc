import QtQuick
import Nolu.App

// Stands in for the HelpSupportScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "HelpSupportScreen"
}
