import QtQuick
import Nolu.App

// Stands in for the SearchScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "SearchScreen"
}
