import QtQuick

// One centred line: a prompt, then a link.
Item {
    id: block

    required property string prompt
    required property string label
    required property bool active

    signal activated

    implicitHeight: line.implicitHeight

    Row {
        id: line

        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.gapSmall

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: block.prompt
            font: Theme.body
            color: Theme.textSecondary
        }

        QuietLink {
            objectName: "link:" + block.label
            anchors.verticalCenter: parent.verticalCenter
            label: block.label
            active: block.active
            onActivated: block.activated()
        }
    }
}
