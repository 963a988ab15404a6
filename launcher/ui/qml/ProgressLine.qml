import QtQuick

// A thin bar over one line of text. Without a fraction the bar runs an
// endless sweep.
Column {
    id: block

    // -1: indeterminate.
    required property real fraction
    required property string leftText
    required property string rightText
    readonly property bool indeterminate: fraction < 0

    spacing: Theme.gapSmall + 2

    Rectangle {
        id: track

        width: block.width
        height: Theme.progressHeight
        radius: Theme.progressRadius
        color: Theme.progressTrack
        clip: block.indeterminate

        Rectangle {
            objectName: "progressFill"
            visible: !block.indeterminate
            // Nothing done shows no fill at all.
            width: track.width * Math.min(1, Math.max(0, block.fraction))
            height: parent.height
            radius: Theme.progressRadius
            color: Theme.accent
        }

        Rectangle {
            id: sweep

            visible: block.indeterminate
            width: track.width * 0.3
            height: parent.height
            radius: Theme.progressRadius
            color: Theme.accent

            NumberAnimation on x {
                running: block.indeterminate && block.visible
                from: -sweep.width
                to: track.width
                duration: 1400
                loops: Animation.Infinite
            }
        }
    }

    Item {
        width: block.width
        implicitHeight: left.implicitHeight
        visible: block.leftText.length > 0 || block.rightText.length > 0

        Text {
            id: left

            anchors.left: parent.left
            anchors.right: right.visible ? right.left : parent.right
            anchors.rightMargin: right.visible ? Theme.gap : 0
            text: block.leftText
            font: Theme.progress
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
        Text {
            id: right

            anchors.right: parent.right
            width: Math.min(implicitWidth, parent.width)
            visible: block.rightText.length > 0
            text: block.rightText
            font: Theme.progress
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
    }
}
