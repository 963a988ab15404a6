import QtQuick

// One small line of text; selectable lines (a folder path) can be copied.
TextEdit {
    required property string label
    required property color tone
    required property int size
    required property bool selectable

    text: label
    color: tone
    font.family: Theme.family
    font.pixelSize: size
    wrapMode: TextEdit.Wrap
    readOnly: true
    selectByMouse: selectable
    activeFocusOnPress: selectable
    selectionColor: Theme.accent
    selectedTextColor: Theme.textOnPrimary
}
