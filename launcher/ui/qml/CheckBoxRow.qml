import QtQuick
import QtQuick.Controls.Basic

// A check box at the start of the row with a title and an explanation.
CheckBox {
    id: row

    required property bool isChecked
    required property string title
    required property int titleSize
    required property string explanation
    required property color explanationTone
    required property int explanationSize
    required property bool active

    signal toggledTo(bool value)

    enabled: active
    checked: isChecked
    padding: 0
    spacing: Theme.gap - 2
    Accessible.name: title
    // The controller owns the value: report the wish and let the model answer.
    onToggled: {
        toggledTo(checked)
        checked = Qt.binding(() => row.isChecked)
    }

    indicator: Rectangle {
        y: 2
        implicitWidth: Theme.checkBoxSize
        implicitHeight: Theme.checkBoxSize
        radius: 3
        color: row.checked ? Theme.accent : Theme.fieldFill
        border.width: row.checked ? 0 : 1
        border.color: Theme.fieldBorder
        opacity: row.enabled ? 1 : Theme.disabledLinkOpacity

        Icon {
            anchors.centerIn: parent
            visible: row.checked
            name: "check"
            size: Theme.checkBoxSize - 4
            tone: Theme.checkMark
        }
    }

    contentItem: Column {
        leftPadding: row.indicator.width + row.spacing
        spacing: 2
        opacity: row.enabled ? 1 : Theme.disabledLinkOpacity

        Text {
            width: row.availableWidth - row.indicator.width - row.spacing
            text: row.title
            font.family: Theme.family
            font.pixelSize: row.titleSize
            color: Theme.textPrimary
            wrapMode: Text.WordWrap
        }
        Text {
            width: row.availableWidth - row.indicator.width - row.spacing
            text: row.explanation
            font.family: Theme.family
            font.pixelSize: row.explanationSize
            color: row.explanationTone
            wrapMode: Text.WordWrap
        }
    }
}
