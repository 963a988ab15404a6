import QtQuick
import QtQuick.Window

// The page frame: the side panel with the logo, the tagline, the stage's view
// and the footer on the left; the night picture with the panels and the news
// carousel on the right.
Item {
    id: layout

    required property string title
    required property string versionLine
    required property string tagline
    // Null when absent.
    required property var worldLine
    required property var panels
    required property var news
    // The night picture and its glow are decoded once the first frame is
    // out: that frame shows the page without them a moment sooner.
    required property bool showBackdrop
    // Blocks kept in view below the stage's view.
    required property var pinned
    // The stage's view.
    default property alias view: viewSlot.data
    // The item with the keyboard focus: scrolled into view when it lies in
    // the stage's view.
    readonly property Item focusedItem: Window.activeFocusItem
    readonly property int ringRoom: Theme.focusRingGap + Theme.focusRingWidth

    signal act(string id, var argument)

    // Scrolls the stage's view just enough to show the item and its focus
    // ring; items elsewhere are left alone.
    function reveal(item) {
        let inView = false;
        for (let up = item; up !== null && !inView; up = up.parent)
            inView = up === viewSlot;
        if (!inView || viewScroll.contentHeight <= viewScroll.height)
            return;
        const margin = Theme.gap;
        const top = item.mapToItem(viewScroll.contentItem, 0, 0).y - margin;
        const bottom = top + item.height + 2 * margin;
        const end = viewScroll.contentHeight - viewScroll.height;
        if (top < viewScroll.contentY)
            viewScroll.contentY = Math.max(0, top);
        else if (bottom > viewScroll.contentY + viewScroll.height)
            viewScroll.contentY = Math.min(end, bottom - viewScroll.height);
    }

    onFocusedItemChanged: reveal(focusedItem)

    // Declared first, so that Tab goes through the stage's view before the
    // news; drawn above the right area and its shadow.
    Rectangle {
        id: sidePanel

        objectName: "sidePanel"
        z: 2
        width: Theme.sidePanelWidth
        height: parent.height
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.sidePanelTop
            }
            GradientStop {
                position: 1
                color: Theme.sidePanelBottom
            }
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.divider
        }

        Item {
            anchors.fill: parent
            anchors.leftMargin: Theme.sidePanelPadding
            anchors.rightMargin: Theme.sidePanelPadding
            anchors.topMargin: Theme.sidePanelPadding - 4
            anchors.bottomMargin: Theme.gapLarge

            Image {
                id: logo

                height: Theme.logoHeight
                width: Theme.logoHeight * implicitWidth / Math.max(1, implicitHeight)
                source: "image://backdrop/logo"
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                Accessible.role: Accessible.Graphic
                Accessible.name: layout.title
            }

            Text {
                id: tagline

                anchors.top: logo.bottom
                anchors.topMargin: Theme.gap
                text: layout.tagline
                font: Theme.tagline
                color: Theme.accent
            }

            Flickable {
                id: viewScroll

                objectName: "viewScroll"
                anchors.top: tagline.bottom
                anchors.bottom: pinnedColumn.visible ? pinnedColumn.top : footer.top
                anchors.topMargin: Theme.gap
                anchors.bottomMargin: Theme.gap
                // Room at both sides for the focus ring of a full-width
                // control, which the clip would cut otherwise.
                x: -layout.ringRoom
                width: parent.width + 2 * layout.ringRoom
                contentWidth: width
                contentHeight: Math.max(height, viewSlot.implicitHeight)
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Item {
                    id: viewSlot

                    x: layout.ringRoom
                    width: viewScroll.width - 2 * layout.ringRoom
                    implicitHeight: childrenRect.height
                    y: Math.max(0, (viewScroll.height - implicitHeight) / 2)
                }
            }

            // More lies below: the view fades out at its lower edge.
            Rectangle {
                readonly property real at: (viewScroll.y + viewScroll.height) / sidePanel.height

                objectName: "moreBelow"
                anchors.bottom: viewScroll.bottom
                x: viewScroll.x
                width: viewScroll.width
                height: Theme.scrollCueHeight
                visible: viewScroll.contentY < viewScroll.contentHeight - viewScroll.height - 1
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: "transparent"
                    }
                    GradientStop {
                        position: 1
                        color: Qt.tint(Theme.sidePanelTop, Qt.rgba(Theme.sidePanelBottom.r, Theme.sidePanelBottom.g, Theme.sidePanelBottom.b, parent.at))
                    }
                }
            }

            // In the panel's padding, clear of the view's text.
            ScrollHandle {
                anchors.rightMargin: layout.ringRoom - Theme.gap
                view: viewScroll
            }

            BlockColumn {
                id: pinnedColumn

                objectName: "pinned"
                anchors.bottom: footer.top
                anchors.bottomMargin: Theme.gap
                width: parent.width
                blocks: layout.pinned
                visible: layout.pinned.length > 0
                onAct: (id, argument) => layout.act(id, argument)
            }

            Column {
                id: footer

                anchors.bottom: parent.bottom
                width: parent.width
                spacing: Theme.gap

                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }

                Text {
                    visible: layout.worldLine !== null
                    text: layout.worldLine?.text ?? ""
                    font.family: Theme.family
                    font.pixelSize: layout.worldLine?.size ?? 14
                    color: Theme.roles[layout.worldLine?.colour ?? "secondary"]
                }

                Text {
                    visible: layout.versionLine.length > 0
                    text: layout.versionLine
                    font: Theme.versionLine
                    color: Theme.textFaint
                }
            }
        }
    }

    // The side panel's soft shadow on the right area.
    Rectangle {
        z: 1
        x: Theme.sidePanelWidth
        width: Theme.gapLarge
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.sidePanelShadow
            }
            GradientStop {
                position: 1
                color: "transparent"
            }
        }
    }

    Item {
        id: rightArea

        objectName: "rightArea"
        x: Theme.sidePanelWidth
        width: parent.width - x
        height: parent.height
        clip: true

        // Cover the area, centred across and with the focus 0.4 of half the
        // height above the middle.
        Image {
            id: night

            readonly property real cover: Math.max(rightArea.width / Math.max(1, implicitWidth), rightArea.height / Math.max(1, implicitHeight))

            source: layout.showBackdrop ? "image://backdrop/night" : ""
            width: implicitWidth * cover
            height: implicitHeight * cover
            x: (rightArea.width - width) / 2
            y: (rightArea.height - height) * (1 - 0.4) / 2
            smooth: true
            cache: true
            // Decoded and tinted off the UI thread.
            asynchronous: true
        }

        Image {
            anchors.fill: parent
            source: layout.showBackdrop ? "image://backdrop/glow" : ""
            sourceSize: Qt.size(Math.max(1, rightArea.width), Math.max(1, rightArea.height))
            cache: false
            asynchronous: true
        }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Theme.shadeTop
                }
                GradientStop {
                    position: Theme.shadeClearAt
                    color: Theme.shadeClear
                }
                GradientStop {
                    position: Theme.shadeMiddleAt
                    color: Theme.shadeMiddle
                }
                GradientStop {
                    position: 1
                    color: Theme.shadeBottom
                }
            }
        }

        Item {
            anchors.fill: parent
            anchors.margins: Theme.contentMargin

            Flickable {
                id: panelScroll

                objectName: "panelScroll"
                anchors.top: parent.top
                anchors.bottom: news.visible ? news.top : parent.bottom
                anchors.bottomMargin: news.visible ? Theme.gapLarge : 0
                // The column and, beside it, room for the cards' glow and the
                // scroll handle.
                width: Math.min(parent.width, Theme.cardWidth + Theme.gapLarge)
                contentWidth: width
                contentHeight: panelsColumn.implicitHeight + 12
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                // One column at the top left, scrolled when taller than
                // the free height.
                Column {
                    id: panelsColumn

                    objectName: "panelsColumn"
                    spacing: Theme.gap + 4
                    visible: layout.panels !== null

                    // Panels and news are made only once there is something
                    // to show: the first screens start without them.
                    Loader {
                        objectName: "charactersPanel"
                        active: layout.panels?.characters ? true : false
                        visible: active

                        sourceComponent: CharacterPanel {
                            title: layout.panels?.characters?.title ?? ""
                            names: layout.panels?.characters?.names ?? []
                            details: layout.panels?.characters?.details ?? []
                            online: layout.panels?.characters?.online ?? []
                            emptyText: layout.panels?.characters?.emptyText ?? ""
                            onlineLabel: layout.panels?.characters?.onlineLabel ?? ""
                        }
                    }
                    Loader {
                        objectName: "friendsPanel"
                        active: layout.panels?.friends ? true : false
                        visible: active

                        sourceComponent: FriendsPanel {
                            title: layout.panels?.friends?.title ?? ""
                            summary: layout.panels?.friends?.summary ?? ""
                            names: layout.panels?.friends?.names ?? []
                            details: layout.panels?.friends?.details ?? []
                            online: layout.panels?.friends?.online ?? []
                            emptyText: layout.panels?.friends?.emptyText ?? ""
                        }
                    }
                }
            }

            ScrollHandle {
                view: panelScroll
            }

            Loader {
                id: news

                anchors.bottom: parent.bottom
                width: parent.width
                active: layout.news !== null
                visible: active

                sourceComponent: NewsCarousel {
                    objectName: "newsCarousel"
                    title: layout.news?.title ?? ""
                    posts: layout.news?.posts ?? []
                    newerHint: layout.news?.newerHint ?? ""
                    olderHint: layout.news?.olderHint ?? ""
                    pageLabels: layout.news?.pageLabels ?? []
                    onOpened: index => layout.act(posts[index].open.id, posts[index].open.argument)
                }
            }
        }
    }
}
