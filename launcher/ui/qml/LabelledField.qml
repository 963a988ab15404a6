import QtQuick
import QtQuick.Controls.Basic

// A label above a one-line text field. The field's content belongs to the
// controller: every edit is sent back at once, and the shown text follows
// the controller's.
Column {
    id: block

    required property string label
    required property string content
    required property bool error
    required property bool hideCharacters
    required property bool takeFocus
    required property string keyboard
    required property bool canSubmit

    signal edited(string text)
    signal submitted

    spacing: Theme.gapSmall

    Text {
        text: block.label
        font: Theme.fieldLabel
        color: Theme.textSecondary
    }

    TextField {
        id: input

        width: block.width
        height: Theme.fieldHeight
        leftPadding: Theme.fieldPadding
        rightPadding: Theme.fieldPadding
        text: block.content
        font: Theme.fieldText
        color: Theme.textPrimary
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnPrimary
        placeholderTextColor: Theme.textFaint
        echoMode: block.hideCharacters ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: (block.keyboard === "email" ? Qt.ImhEmailCharactersOnly : Qt.ImhNone)
                          | (block.hideCharacters ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
        selectByMouse: true
        Accessible.name: block.label
        onTextEdited: block.edited(text)
        onAccepted: if (block.canSubmit) block.submitted()
        Component.onCompleted: if (block.takeFocus) forceActiveFocus()

        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            border.width: input.activeFocus ? 2 : 1
            border.color: block.error ? Theme.error : input.activeFocus ? Theme.accent : Theme.fieldBorder
        }

        // The standard copy and paste menu on a right click, made on the
        // first one.
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: {
                menu.active = true;
                menu.item.popup();
            }
        }

        Loader {
            id: menu

            active: false

            sourceComponent: FieldMenu {
                field: input
            }
        }
    }
}
