import QtQuick

// A translucent panel with a title line (and an optional summary at its right
// end, on the same baseline) above its content. As tall as its content.
Item {
    id: card

    required property string title
    property string summary
    default property alias content: body.data

    width: Theme.cardWidth
    implicitHeight: frame.implicitHeight

    Glow {
        anchors.fill: frame
        anchors.topMargin: 4
        radius: Theme.cardRadius
        spread: 10
    }

    Rectangle {
        id: frame

        width: parent.width
        implicitHeight: column.implicitHeight + 2 * Theme.cardPadding
        radius: Theme.cardRadius
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.cardBorder

        Column {
            id: column

            x: Theme.cardPadding
            y: Theme.cardPadding
            width: parent.width - 2 * Theme.cardPadding
            spacing: Theme.gap

            Item {
                width: parent.width
                implicitHeight: titleText.implicitHeight

                Text {
                    id: titleText

                    anchors.left: parent.left
                    anchors.right: summaryText.visible ? summaryText.left : parent.right
                    anchors.rightMargin: summaryText.visible ? Theme.gapSmall : 0
                    text: card.title
                    font: Theme.cardTitle
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }

                Text {
                    id: summaryText

                    anchors.right: parent.right
                    anchors.baseline: titleText.baseline
                    visible: card.summary.length > 0
                    text: card.summary
                    font: Theme.cardSummary
                    color: Theme.goodNews
                }
            }

            Column {
                id: body

                width: parent.width
                spacing: Theme.gap
            }
        }
    }
}
