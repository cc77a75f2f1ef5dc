import QtQuick
import QtQuick.Layouts
import Nolu.App

// The full-width main button of a sign-in step: a spinner in place of the
// label while `busy`.
NoluFilledButton {
    Layout.fillWidth: true
    Layout.topMargin: NoluTheme.spaceSm
}
