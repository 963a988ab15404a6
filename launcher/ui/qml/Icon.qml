import QtQuick
import QtQuick.Shapes

// The few line icons the screen needs, drawn as strokes: "copy", "check",
// "left" and "right" (chevrons).
Shape {
    id: icon

    required property string name
    property color tone: Theme.textPrimary
    property real size: Theme.copyIconSize

    implicitWidth: size
    implicitHeight: size

    ShapePath {
        strokeColor: icon.tone
        strokeWidth: Math.max(1.5, icon.size / 11)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        scale: Qt.size(icon.size / 24, icon.size / 24)

        PathSvg {
            path: icon.name === "copy" ? "M 9 9 L 20 9 L 20 20 L 9 20 Z M 5 15 L 4 15 L 4 4 L 15 4 L 15 5"
                : icon.name === "check" ? "M 5 12.5 L 10 17.5 L 19.5 7"
                : icon.name === "left" ? "M 15 5 L 8 12 L 15 19"
                : "M 9 5 L 16 12 L 9 19"
        }
    }
}
