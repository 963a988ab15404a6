import QtQuick

// The context menu of a text field: cut, copy, paste, select all. It opens
// at the pointer over the whole window and closes on a choice, a press
// anywhere else, or Escape in the field, which keeps the focus and the
// selection throughout.
Item {
    id: menu

    required property TextInput field
    readonly property bool hidden: field.echoMode !== TextInput.Normal
    readonly property var choices: [
        {
            "label": qsTr("Cut"),
            "enabled": !hidden && field.selectedText.length > 0,
            "run": () => field.cut()
        },
        {
            "label": qsTr("Copy"),
            "enabled": !hidden && field.selectedText.length > 0,
            "run": () => field.copy()
        },
        {
            "label": qsTr("Paste"),
            "enabled": field.canPaste,
            "run": () => field.paste()
        },
        {
            "label": qsTr("Select all"),
            "enabled": field.length > 0,
            "run": () => field.selectAll()
        }
    ]

    // Opens with its corner at this point of the field, kept inside the window.
    function popup(at) {
        const spot = field.mapToItem(parent, at.x, at.y);
        list.x = Math.min(spot.x, parent.width - list.width);
        list.y = spot.y + list.height <= parent.height ? spot.y : spot.y - list.height;
        visible = true;
    }

    function close() {
        visible = false;
    }

    parent: field.Window.contentItem
    anchors.fill: parent
    visible: false
    z: 1000

    // A press outside the menu only closes it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: menu.close()
    }

    Rectangle {
        id: list

        width: 180
        height: rows.implicitHeight + 8
        radius: Theme.buttonRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.secondaryButtonBorder

        Column {
            id: rows

            x: 4
            y: 4
            width: list.width - 8

            Repeater {
                model: menu.choices

                Pressable {
                    id: row

                    required property var modelData

                    objectName: "menu:" + modelData.label
                    width: rows.width
                    height: 32
                    enabled: modelData.enabled
                    activeFocusOnTab: false
                    focusOnPress: false
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.label
                    onClicked: {
                        menu.close();
                        modelData.run();
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: row.down ? Theme.pressedOverlay : row.hovered ? Theme.hoverOverlay : "transparent"
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.gap - 4
                        text: row.modelData.label
                        font: Theme.smallLine
                        color: row.enabled ? Theme.textPrimary : Theme.textFaint
                    }
                }
            }
        }
    }
}
