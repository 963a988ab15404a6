import QtQuick

// A short hint above its owner while shown (below it when there is no room
// above), drawn over the whole window so no clipping parent cuts it.
Rectangle {
    id: hint

    required property Item owner
    required property string text
    required property bool shown

    readonly property point anchor: shown && owner ? owner.mapToItem(null, owner.width / 2, 0) : Qt.point(0, 0)
    readonly property bool fitsAbove: anchor.y - height - Theme.gapSmall >= 0

    parent: owner ? owner.Window.contentItem : null
    visible: shown && text.length > 0
    z: 1000
    x: Math.max(Theme.gapSmall, Math.min((parent ? parent.width : 0) - width - Theme.gapSmall, anchor.x - width / 2))
    y: fitsAbove ? anchor.y - height - Theme.gapSmall : anchor.y + (owner ? owner.height : 0) + Theme.gapSmall
    width: words.implicitWidth + 2 * Theme.gap - 4
    height: words.implicitHeight + Theme.gap - 2
    radius: Theme.buttonRadius
    color: Theme.surface
    border.width: 1
    border.color: Theme.secondaryButtonBorder

    Text {
        id: words

        anchors.centerIn: parent
        text: hint.text
        font: Theme.smallLine
        color: Theme.textPrimary
    }
}
