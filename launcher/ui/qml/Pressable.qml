import QtQuick

// What every clickable part of the screen shares, as the platform's buttons
// behave: hover and press state, a click on release inside, Space or Enter
// clicks when focused, and the keyboard focus on Tab and on a press. The
// focus shows as a ring in the accent colour when it came by keyboard; a
// press with the pointer shows none.
Item {
    id: control

    readonly property bool hovered: area.containsMouse && enabled
    readonly property bool down: area.pressed || keyDown
    property bool keyDown: false
    // Off for parts that act on what has the focus, such as a field's menu.
    property bool focusOnPress: true
    // The ring goes around this item (the control itself, or a part of it
    // such as a check box's box) with the corners of its shape.
    property Item ringAround: control
    property real ringRadius: Theme.buttonRadius
    // The focus came from a press of the pointer.
    property bool pointerFocus: false
    readonly property bool showsFocus: activeFocus && !pointerFocus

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
    onActiveFocusChanged: {
        if (!activeFocus) {
            keyDown = false;
            pointerFocus = false;
        }
    }
    onEnabledChanged: if (!enabled) keyDown = false

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        onPressed: {
            if (control.focusOnPress) {
                control.pointerFocus = true;
                control.forceActiveFocus(Qt.MouseFocusReason);
            }
        }
        onClicked: control.clicked()
    }

    Rectangle {
        objectName: "focusRing"
        z: 10
        x: (control.ringAround === control ? 0 : control.ringAround.x) - Theme.focusRingGap
        y: (control.ringAround === control ? 0 : control.ringAround.y) - Theme.focusRingGap
        width: control.ringAround.width + 2 * Theme.focusRingGap
        height: control.ringAround.height + 2 * Theme.focusRingGap
        radius: control.ringRadius + Theme.focusRingGap
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
        visible: control.showsFocus
    }
}
