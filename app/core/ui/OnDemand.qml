import QtQuick

// A sheet, dialog or menu made the first time it is asked for and kept, so a
// screen pays for the popups it may open only when one opens.
QtObject {
    property Component component
    // Where the object is made (its QML context and parent).
    property Item within
    property QtObject made: null

    function get() {
        if (!made)
            made = component.createObject(within);
        return made;
    }
}
