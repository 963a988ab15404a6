import QtQuick

// The account's characters, one row each: name, detail line under it, and
// an online marker with its label at the right end.
Card {
    id: panel

    required property var names
    required property var details
    required property var online
    required property string emptyText
    required property string onlineLabel

    Text {
        width: parent.width
        visible: panel.names.length === 0
        text: panel.emptyText
        font: Theme.panelEmpty
        color: Theme.textSecondary
        wrapMode: Text.WordWrap
    }

    Repeater {
        model: panel.names.length

        Item {
            id: row

            required property int index
            readonly property bool isOnline: panel.online[index] ?? false
            readonly property string detail: panel.details[index] ?? ""

            width: parent.width
            implicitHeight: texts.implicitHeight

            Column {
                id: texts

                anchors.left: parent.left
                anchors.right: status.visible ? status.left : parent.right
                anchors.rightMargin: status.visible ? Theme.gap : 0

                Text {
                    width: parent.width
                    text: panel.names[row.index] ?? ""
                    font: Theme.characterName
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    visible: row.detail.length > 0
                    text: row.detail
                    font: Theme.characterDetail
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
            }

            Row {
                id: status

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.gapSmall + 2
                visible: row.isOnline

                OnlineMarker {
                    anchors.verticalCenter: parent.verticalCenter
                    online: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.onlineLabel
                    font: Theme.onlineLabel
                    color: Theme.goodNews
                }
            }
        }
    }
}
