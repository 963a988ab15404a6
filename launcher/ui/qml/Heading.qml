import QtQuick

// A view's heading.
Text {
    required property string label

    text: label
    font: Theme.heading
    color: Theme.textPrimary
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.Heading
}
