import QtQuick

// A soft glow or shadow around a rounded shape, as rings of falling
// opacity: the software renderer draws no blur.
Item {
    id: glow

    property real radius: 0
    property color tint: Theme.shadow
    property int spread: 8

    Repeater {
        model: glow.spread

        Rectangle {
            required property int index

            anchors.fill: parent
            anchors.margins: -(index + 1)
            radius: glow.radius + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b,
                                  glow.tint.a * Math.pow(1 - (index + 1) / (glow.spread + 1), 2) * 0.6)
        }
    }
}
