import QtQuick

// What every clickable part of the screen shares, as the platform's buttons
// behave: hover and press state, a click on release inside, Space or Enter
// clicks when focused, and the keyboard focus on Tab and on a press.
Item {
    id: control

    readonly property bool hovered: area.containsMouse && enabled
    readonly property bool down: area.pressed || keyDown
    property bool keyDown: false
    // Off for parts that act on what has the focus, such as a field's menu.
    property bool focusOnPress: true

    signal clicked

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) clicked()

    function isClickKey(key) {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter;
    }

    Keys.onPressed: event => {
        if (isClickKey(event.key)) {
            event.accepted = true;
            if (!event.isAutoRepeat)
                keyDown = true;
        }
    }
    Keys.onReleased: event => {
        if (isClickKey(event.key) && !event.isAutoRepeat) {
            event.accepted = true;
            if (keyDown) {
                keyDown = false;
                clicked();
            }
        }
    }
    onActiveFocusChanged: if (!activeFocus) keyDown = false
    onEnabledChanged: if (!enabled) keyDown = false

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        onPressed: if (control.focusOnPress) control.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: control.clicked()
    }
}
