import QtQuick

// An outlined button for actions beside the main one.
Pressable {
    id: button

    required property string label
    required property bool active

    signal activated

    enabled: active
    implicitWidth: caption.implicitWidth + 16
    implicitHeight: Theme.secondaryButtonHeight
    onClicked: activated()
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: button.down ? Theme.pressedOverlay : button.hovered ? Theme.hoverOverlay : Theme.secondaryButtonFill
        border.width: 1
        border.color: Theme.secondaryButtonBorder
    }

    Text {
        id: caption

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        text: button.label
        font: Theme.secondaryButtonLabel
        color: Theme.secondaryButtonText
        opacity: button.enabled ? 1 : Theme.disabledLinkOpacity
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
