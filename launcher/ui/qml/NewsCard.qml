import QtQuick

// One devlog post: its picture band (plain when there is none or it fails to
// load), the meta line and the title. The whole card opens the post.
Pressable {
    id: card

    required property string meta
    required property string headline
    required property url picture

    signal opened

    implicitHeight: Theme.newsCardHeight
    Accessible.name: headline
    onClicked: opened()

    Rectangle {
        anchors.fill: parent
        radius: Theme.newsCardRadius
        color: Theme.cardFill
    }

    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            id: band

            x: 1
            y: 1
            width: parent.width - 2
            height: Theme.newsBandHeight
            radius: Theme.newsCardRadius - 1
            color: Theme.newsBand

            Image {
                anchors.fill: parent
                source: card.picture
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: width
                visible: status === Image.Ready
            }
        }

        Column {
            anchors.top: band.bottom
            anchors.left: parent.left
            anchors.right: parent.right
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

        Rectangle {
            anchors.fill: parent
            color: card.down ? Theme.pressedOverlay : card.hovered ? Theme.hoverOverlay : "transparent"
        }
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
