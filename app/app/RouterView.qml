import QtQuick
import QtQuick.Controls
import Nolu.App

// The page stack of the router, drawn with a fade-upwards transition.
StackView {
    id: stack

    function pageOf(p) {
        return [p.source, p.arguments];
    }

    Component.onCompleted: {
        const pages = Router.pageList();
        for (let i = 0; i < pages.length; ++i)
            stack.push(pages[i].source, pages[i].arguments, StackView.Immediate);
    }
    onCurrentItemChanged: {
        RootNavigator.currentPage = currentItem;
        // qmllint disable type
        Qt.callLater(stack.keepKeys);
        // qmllint enable type
    }
    // The keys (Escape above all) reach the page shown: unless the focus is
    // in it already (a field of its own), its first field takes it (a page
    // with fields offers focusFirstField()), else the stack, so they never
    // stay with a page that has gone.
    function keepKeys() {
        const page = stack.currentItem;
        if (!page)
            return;
        const focus = stack.Window.activeFocusItem;
        let item = focus;
        while (item && item !== page)
            item = item.parent;
        // qmllint disable type
        const hasFields = typeof page.focusFirstField === "function";
        // An item of the page holds the keys already (the page itself only
        // counts for a page without fields).
        if (item && (focus !== page || !hasFields))
            return;
        if (hasFields && page.focusFirstField())
            return;
        // qmllint enable type
        stack.forceActiveFocus();
    }

    // Escape and the platform's back key act as the page's back arrow: a page
    // with its own steps offers goBack(), any other page is popped.
    focus: true
    function goBack() {
        const page = stack.currentItem;
        // qmllint disable type
        if (page && typeof page.goBack === "function")
            page.goBack();
        else
            Router.popPage();
    // qmllint enable type
    }
    Keys.onEscapePressed: event => {
        stack.goBack();
        event.accepted = true;
    }
    Keys.onBackPressed: event => {
        stack.goBack();
        event.accepted = true;
    }

    Connections {
        target: Router
        function onPagePushed(page) {
            stack.push(page.source, page.arguments);
        }
        function onPagePopped() {
            stack.pop();
        }
        function onTopReplaced(page) {
            stack.replace(page.source, page.arguments);
        }
        function onStackReset(page) {
            stack.replace(null, page.source, page.arguments);
        }
    }

    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 250
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                property: "y"
                from: stack.height * 0.25
                to: 0
                duration: 300
                easing.type: Easing.OutCubic
            }
        }
    }
    pushExit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 1
            duration: 300
        }
    }
    popEnter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 1
            duration: 250
        }
    }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 200
            }
            NumberAnimation {
                property: "y"
                from: 0
                to: stack.height * 0.25
                duration: 250
                easing.type: Easing.InCubic
            }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
