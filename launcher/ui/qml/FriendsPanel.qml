import QtQuick

// The friend list: at most the first rows of the display order, each a
// marker, the name and the detail line right-aligned.
Card {
    id: panel

    required property var names
    required property var details
    required property var online
    required property string emptyText

    Text {
        width: parent.width
        visible: panel.names.length === 0
        text: panel.emptyText
        font: Theme.panelEmpty
        color: Theme.textSecondary
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: Math.min(panel.names.length, Theme.friendsMaxRows)

        Row {
            id: row

            required property int index
            readonly property bool isOnline: panel.online[index] ?? false

            width: parent.width
            spacing: Theme.gap - 4

            OnlineMarker {
                anchors.verticalCenter: parent.verticalCenter
                online: row.isOnline
            }
            Text {
                id: name

                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width - Theme.markerSize - row.spacing)
                text: panel.names[row.index] ?? ""
                font: Theme.friendName
                color: row.isOnline ? Theme.textPrimary : Theme.textSecondary
                elide: Text.ElideRight
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - Theme.markerSize - name.width - 2 * row.spacing
                text: panel.details[row.index] ?? ""
                font: Theme.friendDetail
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
            }
        }
    }
}
