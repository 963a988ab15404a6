import QtQuick
import QtQuick.Controls.Basic
import Quenrith.Ui

// Selectable text with a button that copies it; the button shows a check
// mark for a moment after copying.
Row {
    id: block

    required property string value
    required property string hintBefore
    required property string hintAfter

    spacing: Theme.gapSmall

    CopyLineState {
        id: state
    }

    TextEdit {
        anchors.verticalCenter: parent.verticalCenter
        text: block.value
        font: Theme.copyLine
        color: Theme.textPrimary
        readOnly: true
        selectByMouse: true
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnPrimary
    }

    ToolButton {
        id: button

        anchors.verticalCenter: parent.verticalCenter
        objectName: "copyButton"
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: state.copied ? block.hintAfter : block.hintBefore
        Accessible.name: ToolTip.text
        onClicked: state.copy(block.value)

        contentItem: Icon {
            name: state.copied ? "check" : "copy"
            tone: state.copied ? Theme.goodNews : Theme.textSecondary
        }
        background: Rectangle {
            radius: Theme.buttonRadius
            color: button.down ? Theme.pressedOverlay : button.hovered ? Theme.hoverOverlay : "transparent"
        }
    }
}
