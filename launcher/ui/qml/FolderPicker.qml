import QtQuick
import Quenrith.Ui

// The launcher's own folder picker, drawn in its look over its window where
// the system offers no folder dialog. It answers like a dialog, opened and
// read from C++: parentWindow, currentFolder, acceptLabel and the texts go in;
// open() shows it; accepted() or rejected() answers, and selectedFolder is
// the folder shown when "Use this folder" was pressed, empty or not.
FocusScope {
    id: picker

    // The launcher's window (a QQuickWindow): the picker is drawn in its scene.
    property var parentWindow: null
    property url currentFolder
    property string acceptLabel
    property string title
    property string pathLabel
    property string newFolderLabel
    property string newFolderName
    property string upLabel
    property string cancelLabel
    property url selectedFolder
    // A folder name is being typed for "New folder".
    property bool naming: false

    signal accepted
    signal rejected

    function open() {
        parent = parentWindow.contentItem;
        browser.start(currentFolder);
        visible = true;
        pathField.forceActiveFocus(Qt.OtherFocusReason);
    }

    function answer(accept) {
        if (!visible)
            return;
        visible = false;
        if (accept) {
            selectedFolder = browser.folderUrl;
            picker.accepted();
        } else {
            picker.rejected();
        }
    }

    function makeFolder() {
        if (browser.makeFolder(nameInput.text))
            naming = false;
    }

    visible: false
    anchors.fill: parent
    z: 100
    Keys.onEscapePressed: event => {
        event.accepted = true;
        if (naming)
            naming = false;
        else
            answer(false);
    }

    FolderBrowser {
        id: browser
    }

    // The launcher dims behind and takes no presses while the picker is up.
    Rectangle {
        anchors.fill: parent
        color: Theme.pickerShade

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: panel

        objectName: "folderPicker"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.contentMargin, Theme.pickerWidth)
        height: Math.min(parent.height - 2 * Theme.contentMargin, Theme.pickerHeight)
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.cardBorder

        Column {
            id: top

            x: Theme.cardPadding + 6
            y: Theme.cardPadding + 6
            width: panel.width - 2 * x
            spacing: Theme.gapSmall + 4

            Heading {
                width: parent.width
                label: picker.title
            }

            Text {
                text: picker.pathLabel
                font: Theme.fieldLabel
                color: Theme.textSecondary
            }

            Rectangle {
                width: parent.width
                height: Theme.fieldHeight
                radius: Theme.fieldRadius
                color: Theme.fieldFill
                border.width: pathField.activeFocus ? 2 : 1
                border.color: pathField.refused ? Theme.error : pathField.activeFocus ? Theme.accent : Theme.fieldBorder

                TextInput {
                    id: pathField

                    // The typed path is no folder: it stays, marked.
                    property bool refused: false

                    objectName: "pickerPath"
                    anchors.fill: parent
                    anchors.leftMargin: Theme.fieldPadding
                    anchors.rightMargin: Theme.fieldPadding
                    verticalAlignment: TextInput.AlignVCenter
                    clip: true
                    activeFocusOnTab: true
                    text: browser.folder
                    font: Theme.fieldText
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.textOnPrimary
                    selectByMouse: true
                    Accessible.name: picker.pathLabel
                    onTextEdited: refused = false
                    onAccepted: {
                        refused = !browser.open(text);
                        if (!refused)
                            text = Qt.binding(() => browser.folder);
                    }
                }
            }
        }

        // The folders in the one shown, the way up first.
        Rectangle {
            id: listFrame

            anchors.top: top.bottom
            anchors.topMargin: Theme.gap
            anchors.bottom: bottom.top
            anchors.bottomMargin: Theme.gap
            x: top.x
            width: top.width
            radius: Theme.fieldRadius
            color: Theme.fieldFill
            border.width: 1
            border.color: Theme.fieldBorder
            clip: true

            ListView {
                id: list

                objectName: "pickerFolders"
                anchors.fill: parent
                anchors.margins: 4
                boundsBehavior: Flickable.StopAtBounds
                model: (browser.canGoUp ? [".."] : []).concat(browser.subfolders)

                delegate: Pressable {
                    id: row

                    required property string modelData
                    required property int index
                    readonly property bool isUp: modelData === ".."

                    objectName: "pickerFolder:" + modelData
                    width: ListView.view.width
                    height: 34
                    ringRadius: 3
                    Accessible.name: isUp ? picker.upLabel : modelData
                    onClicked: isUp ? browser.up() : browser.enter(modelData)
                    onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)

                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: row.down ? Theme.pressedOverlay : row.hovered ? Theme.hoverOverlay : "transparent"
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 10
                        width: parent.width - 20
                        text: row.isUp ? picker.upLabel : row.modelData
                        font: row.isUp ? Theme.link : Theme.body
                        color: row.isUp ? Theme.accent : Theme.textPrimary
                        elide: Text.ElideMiddle
                    }
                }
            }

            ScrollHandle {
                view: list
            }
        }

        Column {
            id: bottom

            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.cardPadding + 6
            x: top.x
            width: top.width
            spacing: Theme.gapSmall + 4

            // "New folder": a name, made in the folder shown on Enter.
            Row {
                width: parent.width
                spacing: Theme.gapSmall + 4
                visible: picker.naming

                Rectangle {
                    width: parent.width - makeButton.width - parent.spacing
                    height: Theme.secondaryButtonHeight
                    radius: Theme.fieldRadius
                    color: Theme.fieldFill
                    border.width: nameInput.activeFocus ? 2 : 1
                    border.color: nameInput.activeFocus ? Theme.accent : Theme.fieldBorder

                    TextInput {
                        id: nameInput

                        objectName: "pickerNewName"
                        anchors.fill: parent
                        anchors.leftMargin: Theme.fieldPadding
                        anchors.rightMargin: Theme.fieldPadding
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        activeFocusOnTab: true
                        font: Theme.fieldText
                        color: Theme.textPrimary
                        selectionColor: Theme.accent
                        selectedTextColor: Theme.textOnPrimary
                        selectByMouse: true
                        Accessible.name: picker.newFolderLabel
                        onAccepted: picker.makeFolder()
                    }
                }

                SecondaryButton {
                    id: makeButton

                    objectName: "pickerMake"
                    width: Math.max(implicitWidth, 120)
                    label: picker.newFolderLabel
                    active: nameInput.text.trim().length > 0
                    onActivated: picker.makeFolder()
                }
            }

            Row {
                width: parent.width
                spacing: Theme.gapSmall + 4

                SecondaryButton {
                    objectName: "pickerNewFolder"
                    width: (parent.width - parent.spacing) / 2
                    label: picker.newFolderLabel
                    active: !picker.naming
                    onActivated: {
                        nameInput.text = picker.newFolderName;
                        picker.naming = true;
                        nameInput.forceActiveFocus(Qt.OtherFocusReason);
                        nameInput.selectAll();
                    }
                }

                Item {
                    width: (parent.width - parent.spacing) / 2
                    height: Theme.secondaryButtonHeight

                    QuietLink {
                        objectName: "pickerCancel"
                        anchors.centerIn: parent
                        label: picker.cancelLabel
                        active: true
                        onActivated: picker.answer(false)
                    }
                }
            }

            MainButton {
                objectName: "pickerUse"
                width: parent.width
                label: picker.acceptLabel
                active: true
                onActivated: picker.answer(true)
            }
        }
    }
}
