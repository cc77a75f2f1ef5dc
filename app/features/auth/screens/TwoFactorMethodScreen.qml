import QtQuick
import Nolu.App

// Stands in for the TwoFactorMethodScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "TwoFactorMethodScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    args: ({ pendingToken: screen.pendingToken, email: screen.email, phone: screen.phone, isSetup: screen.isSetup })
}
