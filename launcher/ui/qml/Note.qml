import QtQuick

// Body text in a given colour: information, success or failure.
Text {
    required property string label
    required property color tone

    text: label
    color: tone
    font: Theme.body
    lineHeight: Theme.noteLineHeight
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignLeft
}
