import QtQuick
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

    Pressable {
        id: button

        anchors.verticalCenter: parent.verticalCenter
        objectName: "copyButton"
        implicitWidth: glyph.implicitWidth + 12
        implicitHeight: glyph.implicitHeight + 12
        readonly property string hint: state.copied ? block.hintAfter : block.hintBefore
        Accessible.name: hint
        onClicked: state.copy(block.value)

        Rectangle {
            anchors.fill: parent
            radius: Theme.buttonRadius
            color: button.down ? Theme.pressedOverlay : button.hovered ? Theme.hoverOverlay : "transparent"
        }

        Icon {
            id: glyph

            anchors.centerIn: parent
            name: state.copied ? "check" : "copy"
            tone: state.copied ? Theme.goodNews : Theme.textSecondary
        }

        HoverHint {
            owner: button
            text: button.hint
            shown: button.hovered
        }
    }
}
