import QtQuick
import Nolu.App

// Stands in for the TwoFactorScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "TwoFactorScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    args: ({ pendingToken: screen.pendingToken, email: screen.email, phone: screen.phone, isSetup: screen.isSetup })
}
