import QtQuick

// A small round marker: glowing in the good-news colour when online.
Item {
    id: marker

    required property bool online

    implicitWidth: Theme.markerSize
    implicitHeight: Theme.markerSize

    Rectangle {
        anchors.centerIn: parent
        width: Theme.markerSize + 2 * Theme.markerGlow
        height: width
        radius: width / 2
        visible: marker.online
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 0.5
                color: Qt.rgba(Theme.goodNews.r, Theme.goodNews.g, Theme.goodNews.b, 0.35)
            }
            GradientStop {
                position: 1
                color: "transparent"
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: marker.online ? Theme.goodNews : Theme.offlineMarker
    }
}
