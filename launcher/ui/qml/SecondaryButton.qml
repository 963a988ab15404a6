import QtQuick
import QtQuick.Controls.Basic

// An outlined button for actions beside the main one.
Button {
    id: button

    required property string label
    required property bool active

    signal activated

    enabled: active
    implicitHeight: Theme.secondaryButtonHeight
    text: label
    font: Theme.secondaryButtonLabel
    onClicked: activated()
    Accessible.name: label

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.secondaryButtonText
        opacity: button.enabled ? 1 : Theme.disabledLinkOpacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: Theme.buttonRadius
        color: button.down ? Theme.pressedOverlay : button.hovered ? Theme.hoverOverlay : Theme.secondaryButtonFill
        border.width: 1
        border.color: Theme.secondaryButtonBorder
    }
}
