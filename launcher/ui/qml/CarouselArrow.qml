import QtQuick

// A square paging arrow with its hint on hover.
Pressable {
    id: arrow

    required property string direction
    required property string hint

    implicitWidth: Theme.arrowSize
    implicitHeight: Theme.arrowSize
    Accessible.name: hint

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: arrow.down ? Theme.pressedOverlay : arrow.hovered ? Theme.hoverOverlay : Theme.secondaryButtonFill
        border.width: 1
        border.color: Theme.secondaryButtonBorder
    }

    Icon {
        anchors.centerIn: parent
        name: arrow.direction
        size: Theme.chevronSize
        tone: arrow.enabled ? Theme.textPrimary : Theme.arrowDisabled
    }

    HoverHint {
        owner: arrow
        text: arrow.hint
        shown: arrow.hovered
    }
}
