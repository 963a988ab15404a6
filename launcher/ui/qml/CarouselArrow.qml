import QtQuick
import QtQuick.Controls.Basic

// A square paging arrow with its hint on hover.
AbstractButton {
    id: arrow

    required property string direction
    required property string hint

    implicitWidth: Theme.arrowSize
    implicitHeight: Theme.arrowSize
    hoverEnabled: true
    ToolTip.visible: hovered && enabled
    ToolTip.text: hint
    Accessible.name: hint

    background: Rectangle {
        radius: Theme.buttonRadius
        color: arrow.down ? Theme.pressedOverlay : arrow.hovered && arrow.enabled ? Theme.hoverOverlay : Theme.secondaryButtonFill
        border.width: 1
        border.color: Theme.secondaryButtonBorder
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: arrow.direction
            size: Theme.chevronSize
            tone: arrow.enabled ? Theme.textPrimary : Theme.arrowDisabled
        }
    }
}
