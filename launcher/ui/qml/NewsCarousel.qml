import QtQuick
import Quenrith.Ui

// The devlog posts, three at a time, with paging arrows when there are more.
Column {
    id: carousel

    required property string title
    required property var posts
    required property string newerHint
    required property string olderHint
    required property var pageLabels

    // The first post shown; only NewsPaging moves it.
    property int offset: 0

    signal opened(int index)

    spacing: Theme.gap
    onPostsChanged: offset = NewsPaging.offsetForPosts(offset, posts.length)

    Item {
        width: carousel.width
        implicitHeight: Theme.arrowSize

        Text {
            anchors.left: parent.left
            anchors.right: pager.visible ? pager.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: carousel.title
            font: Theme.newsCarouselTitle
            color: Theme.accent
            elide: Text.ElideRight
        }

        Row {
            id: pager

            anchors.right: parent.right
            spacing: Theme.gapSmall + 2
            visible: NewsPaging.hasPages(carousel.posts.length)

            Text {
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: Theme.gapSmall
                text: carousel.pageLabels[NewsPaging.pageIndex(carousel.offset)] ?? ""
                font: Theme.newsPageLabel
                color: Theme.textSecondary
            }
            CarouselArrow {
                objectName: "newerPosts"
                direction: "left"
                hint: carousel.newerHint
                enabled: NewsPaging.canPageNewer(carousel.offset)
                onClicked: carousel.offset = NewsPaging.page(carousel.offset, -1, carousel.posts.length)
            }
            CarouselArrow {
                objectName: "olderPosts"
                direction: "right"
                hint: carousel.olderHint
                enabled: NewsPaging.canPageOlder(carousel.offset, carousel.posts.length)
                onClicked: carousel.offset = NewsPaging.page(carousel.offset, 1, carousel.posts.length)
            }
        }
    }

    Row {
        id: slots

        width: carousel.width
        spacing: Theme.gap

        Repeater {
            model: NewsPaging.slotCount

            Item {
                id: slot

                required property int index
                readonly property int post: carousel.offset + index
                readonly property var entry: post < carousel.posts.length ? carousel.posts[post] : null

                width: (slots.width - (NewsPaging.slotCount - 1) * slots.spacing) / NewsPaging.slotCount
                height: Theme.newsCardHeight

                NewsCard {
                    objectName: "newsCard"
                    anchors.fill: parent
                    visible: slot.entry !== null
                    meta: slot.entry ? slot.entry.meta : ""
                    headline: slot.entry ? slot.entry.title : ""
                    picture: slot.entry ? slot.entry.picture : ""
                    onOpened: carousel.opened(slot.post)
                }
            }
        }
    }
}
