import QtQuick
import Quenrith.Ui

// A line icon in the theme's sizes: "copy", "check", "left" or "right".
LineIcon {
    property real size: Theme.copyIconSize

    tone: Theme.textPrimary
    implicitWidth: size
    implicitHeight: size
}
