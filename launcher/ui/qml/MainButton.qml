import QtQuick

// The stage's main action: a full-width button with the accent gradient and
// a warm glow; flat and dim when it has no action.
Pressable {
    id: button

    required property string label
    required property bool active

    signal activated

    enabled: active
    implicitWidth: caption.implicitWidth + 16
    implicitHeight: Theme.mainButtonHeight
    onClicked: activated()
    Accessible.name: label

    Glow {
        anchors.fill: face
        anchors.topMargin: 6
        radius: Theme.buttonRadius
        tint: Theme.mainButtonGlow
        visible: button.enabled
    }

    Rectangle {
        id: face

        anchors.fill: parent
        radius: Theme.buttonRadius
        border.width: 1
        border.color: button.enabled ? Theme.mainButtonBorder : Theme.mainButtonDisabledBorder
        color: Theme.mainButtonDisabledFill
        gradient: button.enabled ? enabledFill : null

        Gradient {
            id: enabledFill

            GradientStop {
                position: 0
                color: Theme.mainButtonTop
            }
            GradientStop {
                position: 1
                color: Theme.mainButtonBottom
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: button.down ? Theme.pressedOverlay : button.hovered ? Theme.hoverOverlay : "transparent"
        visible: button.enabled
    }

    Text {
        id: caption

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        text: button.label
        font: Theme.mainButtonLabel
        color: button.enabled ? Theme.mainButtonText : Theme.mainButtonDisabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
