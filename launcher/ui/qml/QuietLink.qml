import QtQuick
import QtQuick.Controls.Basic

// A text-only button in the accent colour; dimmed when it has no action.
Button {
    id: link

    required property string label
    required property bool active

    signal activated

    enabled: active
    flat: true
    padding: 4
    leftPadding: 0
    rightPadding: 0
    text: label
    font: Theme.link
    onClicked: activated()
    Accessible.name: label

    contentItem: Text {
        text: link.text
        font: link.font
        color: link.enabled ? Theme.accent : Theme.textSecondary
        opacity: link.enabled ? 1 : Theme.disabledLinkOpacity
        elide: Text.ElideRight
    }

    background: Item {}
}
