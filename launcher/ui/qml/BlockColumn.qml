import QtQuick

// A stage's view: its blocks from top to bottom, each drawn by the building
// block of its kind. A slot keeps its item while the kind at its place stays
// the same, so rebuilds keep focus, typing and the copy line's state; a
// block added or taken away at the end (a note appearing) leaves the slots
// before it as they were.
Column {
    id: column

    required property var blocks
    // Extra space above blocks of these kinds (buttons stand apart).
    property var spacedKinds: ["mainButton", "secondaryButton"]

    signal act(string id, var argument)
    signal edit(string field, string text)

    // As many slots as blocks, added and removed at the end only: a new
    // count must not remake every slot.
    function fitSlots() {
        while (slots.count > blocks.length)
            slots.remove(slots.count - 1);
        while (slots.count < blocks.length)
            slots.append({
                "slot": slots.count
            });
    }

    spacing: Theme.gap
    onBlocksChanged: fitSlots()
    Component.onCompleted: fitSlots()

    ListModel {
        id: slots
    }

    Repeater {
        model: slots

        Item {
            id: slot

            required property int index
            readonly property var block: column.blocks[index] ?? ({})
            readonly property int extraSpace: index > 0 && column.spacedKinds.includes(block.kind) ? Theme.gapSmall : 0

            width: column.width
            implicitHeight: extraSpace + (loader.item ? loader.item.implicitHeight : 0)

            Loader {
                id: loader

                y: slot.extraSpace
                width: slot.width
                sourceComponent: ({
                        "heading": heading,
                        "note": note,
                        "textLine": textLine,
                        "field": field,
                        "mainButton": mainButton,
                        "secondaryButton": secondaryButton,
                        "quietLink": quietLink,
                        "promptLink": promptLink,
                        "copyLine": copyLine,
                        "checkBox": checkBox,
                        "numberCheckBox": numberCheckBox,
                        "progress": progress
                    })[slot.block.kind] ?? null
            }

            Component {
                id: heading

                Heading {
                    label: slot.block.text
                }
            }
            Component {
                id: note

                Note {
                    label: slot.block.text
                    tone: Theme.roles[slot.block.colour]
                }
            }
            Component {
                id: textLine

                TextLine {
                    label: slot.block.text
                    tone: Theme.roles[slot.block.colour]
                    size: slot.block.size
                    selectable: slot.block.selectable
                }
            }
            Component {
                id: field

                LabelledField {
                    objectName: "field:" + slot.block.field
                    label: slot.block.label
                    content: slot.block.text
                    error: slot.block.error
                    hideCharacters: slot.block.hideCharacters
                    takeFocus: slot.block.takeFocus
                    keyboard: slot.block.keyboard
                    canSubmit: slot.block.submit.id.length > 0
                    onEdited: text => column.edit(slot.block.field, text)
                    onSubmitted: column.act(slot.block.submit.id, slot.block.submit.argument)
                }
            }
            Component {
                id: mainButton

                MainButton {
                    objectName: "mainButton"
                    label: slot.block.label
                    active: slot.block.action.id.length > 0
                    onActivated: column.act(slot.block.action.id, slot.block.action.argument)
                }
            }
            Component {
                id: secondaryButton

                SecondaryButton {
                    objectName: "button:" + slot.block.label
                    label: slot.block.label
                    active: slot.block.action.id.length > 0
                    onActivated: column.act(slot.block.action.id, slot.block.action.argument)
                }
            }
            Component {
                id: quietLink

                Item {
                    implicitHeight: link.implicitHeight

                    QuietLink {
                        id: link

                        objectName: "link:" + slot.block.label
                        label: slot.block.label
                        active: slot.block.action.id.length > 0
                        onActivated: column.act(slot.block.action.id, slot.block.action.argument)
                    }
                }
            }
            Component {
                id: promptLink

                PromptLink {
                    prompt: slot.block.prompt
                    label: slot.block.label
                    active: slot.block.action.id.length > 0
                    onActivated: column.act(slot.block.action.id, slot.block.action.argument)
                }
            }
            Component {
                id: copyLine

                CopyLine {
                    value: slot.block.text
                    hintBefore: slot.block.hintBefore
                    hintAfter: slot.block.hintAfter
                }
            }
            Component {
                id: checkBox

                CheckBoxRow {
                    isChecked: slot.block.checked
                    title: slot.block.title
                    titleSize: slot.block.titleSize
                    explanation: slot.block.explanation
                    explanationTone: Theme.roles[slot.block.explanationColour]
                    explanationSize: slot.block.explanationSize
                    active: slot.block.action.id.length > 0
                    onToggledTo: value => column.act(slot.block.action.id, value)
                }
            }
            Component {
                id: numberCheckBox

                NumberCheckBoxRow {
                    isChecked: slot.block.checked
                    title: slot.block.title
                    explanation: slot.block.explanation
                    value: slot.block.value
                    unit: slot.block.unit
                    active: slot.block.action.id.length > 0
                    onChosen: value => column.act(slot.block.action.id, value)
                }
            }
            Component {
                id: progress

                ProgressLine {
                    fraction: slot.block.fraction
                    leftText: slot.block.left
                    rightText: slot.block.right
                }
            }
        }
    }
}
