import QtQuick
import QtQuick.Controls
import Nolu.App

// "/": the brand while the stored session is checked. It never navigates;
// the router's redirect leaves "/" once the sign-in state is settled.
Page {
    id: screen
    readonly property string name: "SplashScreen"
    property bool checkStarted: false

    background: Rectangle {
        color: NoluTheme.tBg
    }

    function triggerAuthCheck() {
        if (screen.checkStarted)
            return;
        screen.checkStarted = true;
        Session.checkAuth();
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 18
        scale: 0.75
        opacity: 0

        BrandIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 90
            radius: 28
        }
        GradientTitle {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "NOLU"
            pixelSize: 48
            width: implicitWidth
            height: implicitHeight
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Baat Nolu Karo."
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBodyLarge
        }
    }

    ParallelAnimation {
        running: true
        NumberAnimation {
            target: content
            property: "scale"
            from: 0.75
            to: 1
            duration: 600
            easing.type: Easing.OutBack
        }
        NumberAnimation {
            target: content
            property: "opacity"
            from: 0
            to: 1
            duration: 360
        }
    }

    // The check starts after the first frame, once per splash.
    Connections {
        target: screen.Window.window
        enabled: !screen.checkStarted
        function onFrameSwapped() {
            screen.triggerAuthCheck();
        }
    }
    Timer {
        // Offscreen and headless windows may never swap a frame.
        interval: 100
        running: !screen.checkStarted
        onTriggered: screen.triggerAuthCheck()
    }
}
