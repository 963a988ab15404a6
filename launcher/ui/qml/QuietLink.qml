import QtQuick

// A text-only button in the accent colour; dimmed when it has no action.
Pressable {
    id: link

    required property string label
    required property bool active

    signal activated

    enabled: active
    implicitWidth: caption.implicitWidth
    implicitHeight: caption.implicitHeight + 8
    ringRadius: 3
    onClicked: activated()
    Accessible.name: label

    Text {
        id: caption

        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        text: link.label
        font: Theme.link
        color: link.enabled ? Theme.accent : Theme.textSecondary
        opacity: link.enabled ? 1 : Theme.disabledLinkOpacity
        elide: Text.ElideRight
    }
}
