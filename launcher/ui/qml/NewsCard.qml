import QtQuick

// One devlog post: its picture band (plain when there is none or it fails to
// load), the meta line and the title. The whole card opens the post. The
// picture comes from the devlog provider already cut to the band's rounded
// top corners: the software renderer clips only to rectangles.
Pressable {
    id: card

    required property string meta
    required property string headline
    // The picture's token for the devlog provider; empty when there is none.
    required property string picture

    signal opened

    implicitHeight: Theme.newsCardHeight
    ringRadius: Theme.newsCardRadius
    Accessible.name: headline
    onClicked: opened()

    Rectangle {
        anchors.fill: parent
        radius: Theme.newsCardRadius
        color: Theme.cardFill
    }

    // Inside the 1-pixel frame, so its corners follow the frame's inner arc.
    Item {
        id: band

        readonly property int cornerRadius: Theme.newsCardRadius - 1

        x: 1
        y: 1
        width: parent.width - 2
        height: Theme.newsBandHeight

        // Rounded at the top like the card, square at the bottom.
        Rectangle {
            width: parent.width
            height: parent.height
            radius: band.cornerRadius
            color: Theme.newsBand
        }
        Rectangle {
            y: band.cornerRadius
            width: parent.width
            height: parent.height - band.cornerRadius
            color: Theme.newsBand
        }

        Image {
            objectName: "newsPicture"
            anchors.fill: parent
            source: card.picture.length > 0 ? "image://devlog/%1/%2/%3".arg(card.picture).arg(band.height).arg(band.cornerRadius) : ""
            sourceSize: Qt.size(width, height)
            asynchronous: true
            visible: status === Image.Ready
        }
    }

    Item {
        anchors.top: band.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true

        Column {
            anchors.fill: parent
            anchors.margins: Theme.gap - 2
            spacing: 4

            Text {
                width: parent.width
                visible: card.meta.length > 0
                text: card.meta
                font: Theme.newsMeta
                color: Theme.goodNews
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: card.headline
                font: Theme.newsTitle
                color: Theme.textPrimary
                lineHeight: Theme.newsTitleLineHeight
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.newsCardRadius
        color: card.down ? Theme.pressedOverlay : card.hovered ? Theme.hoverOverlay : "transparent"
    }

    // The frame is drawn last so it stays crisp over the picture.
    Rectangle {
        anchors.fill: parent
        radius: Theme.newsCardRadius
        color: "transparent"
        border.width: 1
        border.color: Theme.cardBorder
    }
}
