import QtQuick

// A check box row whose value is a number: a short field with its unit at
// the end of the title's line, dimmed while the box is clear. The controller
// owns the value: the row reports the wish (an empty text to clear) and the
// model answers. A refused number stays in the field as typed, beside the
// note that says why; the field follows the model whenever its value changes.
Item {
    id: row

    required property bool isChecked
    required property string title
    required property string explanation
    required property string value
    required property string unit
    required property bool active

    signal chosen(string value)

    // The typed number, sent once.
    function send() {
        if (input.text !== row.value)
            row.chosen(input.text);
    }

    onValueChanged: input.text = value
    implicitHeight: Math.max(box.implicitHeight, number.implicitHeight)

    CheckBoxRow {
        id: box

        objectName: "numberCheckBox:" + row.title
        width: row.width - number.width - Theme.gap
        isChecked: row.isChecked
        title: row.title
        titleSize: 15
        explanation: row.explanation
        explanationTone: Theme.textSecondary
        explanationSize: 13
        active: row.active
        onToggledTo: value => row.chosen(value ? input.text : "")
    }

    // The number sits at the end of the title's line.
    Row {
        id: number

        anchors.right: parent.right
        spacing: Theme.gapSmall
        enabled: row.active && row.isChecked
        opacity: enabled ? 1 : Theme.disabledLinkOpacity

        Rectangle {
            width: 72
            height: 34
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? Theme.accent : Theme.fieldBorder

            TextInput {
                id: input

                objectName: "limitField"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                horizontalAlignment: TextInput.AlignRight
                clip: true
                activeFocusOnTab: true
                text: row.value
                font: Theme.fieldText
                color: Theme.textPrimary
                selectionColor: Theme.accent
                selectedTextColor: Theme.textOnPrimary
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                maximumLength: 8
                Accessible.name: row.title + " (" + row.unit + ")"
                onAccepted: row.send()
                onActiveFocusChanged: if (!activeFocus && row.isChecked) row.send()
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.unit
            font.family: Theme.family
            font.pixelSize: 15
            color: Theme.textSecondary
        }
    }
}
