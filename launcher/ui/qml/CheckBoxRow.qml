import QtQuick

// A check box at the start of the row with a title and an explanation.
Pressable {
    id: row

    required property bool isChecked
    required property string title
    required property int titleSize
    required property string explanation
    required property color explanationTone
    required property int explanationSize
    required property bool active

    readonly property int spacing: Theme.gap - 2

    signal toggledTo(bool value)

    enabled: active
    ringAround: box
    ringRadius: 3
    implicitWidth: texts.implicitWidth
    implicitHeight: Math.max(box.implicitHeight, texts.implicitHeight)
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: isChecked
    // The controller owns the value: report the wish and let the model answer.
    onClicked: toggledTo(!isChecked)

    Rectangle {
        id: box

        y: 2
        implicitWidth: Theme.checkBoxSize
        implicitHeight: Theme.checkBoxSize
        width: implicitWidth
        height: implicitHeight
        radius: 3
        color: row.isChecked ? Theme.accent : Theme.fieldFill
        border.width: row.isChecked ? 0 : 1
        border.color: Theme.fieldBorder
        opacity: row.enabled ? 1 : Theme.disabledLinkOpacity

        Icon {
            anchors.centerIn: parent
            visible: row.isChecked
            name: "check"
            size: Theme.checkBoxSize - 4
            tone: Theme.checkMark
        }
    }

    Column {
        id: texts

        width: row.width
        leftPadding: box.width + row.spacing
        spacing: 2
        opacity: row.enabled ? 1 : Theme.disabledLinkOpacity

        Text {
            width: row.width - box.width - row.spacing
            text: row.title
            font.family: Theme.family
            font.pixelSize: row.titleSize
            color: Theme.textPrimary
            wrapMode: Text.WordWrap
        }
        Text {
            width: row.width - box.width - row.spacing
            text: row.explanation
            font.family: Theme.family
            font.pixelSize: row.explanationSize
            color: row.explanationTone
            wrapMode: Text.WordWrap
        }
    }
}
