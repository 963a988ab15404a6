import QtQuick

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
    // Asked again after a failure: the field in error takes the focus, its
    // hidden text selected so that typing replaces it.
    onTakeFocusChanged: {
        if (takeFocus) {
            input.forceActiveFocus(Qt.OtherFocusReason);
            if (hideCharacters)
                input.selectAll();
        }
    }

    Text {
        text: block.label
        font: Theme.fieldLabel
        color: Theme.textSecondary
    }

    Rectangle {
        width: block.width
        height: Theme.fieldHeight
        radius: Theme.fieldRadius
        color: Theme.fieldFill
        border.width: input.activeFocus ? 2 : 1
        border.color: block.error ? Theme.error : input.activeFocus ? Theme.accent : Theme.fieldBorder

        TextInput {
            id: input

            anchors.fill: parent
            anchors.leftMargin: Theme.fieldPadding
            anchors.rightMargin: Theme.fieldPadding
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            activeFocusOnTab: true
            text: block.content
            font: Theme.fieldText
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: Theme.textOnPrimary
            echoMode: block.hideCharacters ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: (block.keyboard === "email" ? Qt.ImhEmailCharactersOnly : Qt.ImhNone)
                              | (block.hideCharacters ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
            selectByMouse: true
            Accessible.name: block.label
            onTextEdited: block.edited(text)
            onAccepted: if (block.canSubmit) block.submitted()
            Keys.onEscapePressed: event => {
                event.accepted = menu.item !== null && menu.item.visible;
                if (event.accepted)
                    menu.item.close();
            }
            Component.onCompleted: if (block.takeFocus) forceActiveFocus()

            // The standard copy and paste menu on a right press, made on the
            // first one. This area lies over the text so the press moves
            // neither the cursor nor the selection; left presses pass on.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onPressed: mouse => {
                    input.forceActiveFocus(Qt.MouseFocusReason);
                    menu.active = true;
                    menu.item.popup(Qt.point(mouse.x, mouse.y));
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
}
