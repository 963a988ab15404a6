import QtQuick
import QtQuick.Controls.Basic

// The context menu of a text field: cut, copy, paste, select all.
Menu {
    id: menu

    required property TextField field
    readonly property bool hidden: field.echoMode !== TextInput.Normal

    MenuItem {
        text: qsTr("Cut")
        enabled: !menu.hidden && menu.field.selectedText.length > 0
        onTriggered: menu.field.cut()
    }
    MenuItem {
        text: qsTr("Copy")
        enabled: !menu.hidden && menu.field.selectedText.length > 0
        onTriggered: menu.field.copy()
    }
    MenuItem {
        text: qsTr("Paste")
        enabled: menu.field.canPaste
        onTriggered: menu.field.paste()
    }
    MenuItem {
        text: qsTr("Select all")
        enabled: menu.field.length > 0
        onTriggered: menu.field.selectAll()
    }
}
