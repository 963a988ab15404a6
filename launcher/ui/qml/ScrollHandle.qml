import QtQuick

// A thin scroll bar along the right edge of a Flickable whose content is
// taller than it. Faint at rest, so the player sees there is more; full while
// the content moves or the pointer is on it. Its handle can be dragged.
Item {
    id: bar

    required property Flickable view
    readonly property bool needed: view.contentHeight > view.height
    readonly property bool active: area.containsMouse || area.pressed || view.moving

    anchors.top: view.top
    anchors.bottom: view.bottom
    anchors.right: view.right
    width: 10
    visible: needed

    Rectangle {
        id: handle

        anchors.right: parent.right
        anchors.rightMargin: 2
        y: bar.view.visibleArea.yPosition * bar.height
        width: area.containsMouse || area.pressed ? 6 : 4
        height: Math.max(24, bar.view.visibleArea.heightRatio * bar.height)
        radius: width / 2
        color: area.pressed ? Theme.textSecondary : Theme.textFaint
        opacity: bar.active ? 1 : Theme.scrollHandleIdleOpacity

        Behavior on opacity {
            NumberAnimation {
                duration: 250
            }
        }
    }

    MouseArea {
        id: area

        // Where in the handle the press caught it.
        property real grip: 0

        anchors.fill: parent
        hoverEnabled: true
        onPressed: mouse => {
            const onHandle = mouse.y >= handle.y && mouse.y <= handle.y + handle.height;
            grip = onHandle ? mouse.y - handle.y : handle.height / 2;
            scrollTo(mouse.y);
        }
        onPositionChanged: mouse => {
            if (pressed)
                scrollTo(mouse.y);
        }

        function scrollTo(y) {
            const room = bar.height - handle.height;
            const share = room > 0 ? Math.max(0, Math.min(1, (y - grip) / room)) : 0;
            bar.view.contentY = share * (bar.view.contentHeight - bar.view.height);
        }
    }
}
