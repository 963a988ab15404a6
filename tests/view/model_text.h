/*
 * Writes a view's blocks as lines of text that tests compare with string literals. A list of
 * blocks goes through one visitor with an overload per block type, and shared helpers write the
 * actions and fractions. The wording is a contract with the tests: a changed format here changes
 * the expected lines in the files that use it. The functions are inline so that several test files
 * can include them, and the QString printer sits in the global namespace because GoogleTest looks
 * for it beside the type.
 */
#pragma once

#include "view/screen_model.h"

#include <QList>
#include <QString>

#include <ostream>
#include <variant>

// One line of text per block, so a test states a whole view as a short list
// that reads like the screen, and a failure shows what differs.
namespace quenrith::view::test {

// Disabled is checked first, so an action that can't be pressed prints the same whatever its id or
// argument.
inline QString actionText(const Action& action)
{
    if (!action.enabled()) {
        return QStringLiteral("(disabled)");
    }
    return action.argument.isEmpty() ? action.id : action.id + QLatin1Char(' ') + action.argument;
}

// Three decimals hide harmless floating-point differences: 1.5 of 3.5 MB prints as 0.429. A
// missing fraction gets a word of its own, so it can't be mistaken for 0.000.
inline QString fractionText(const std::optional<double>& fraction)
{
    return fraction ? QString::number(*fraction, 'f', 3) : QStringLiteral("indeterminate");
}

// std::visit needs an overload for every alternative of Block, so a new block type without a line
// here stops the build instead of going unprinted.
struct BlockText {
    QString operator()(const Heading& b) const { return "Heading: " + b.text; }
    QString operator()(const Note& b) const { return "Note(" + toString(b.colour) + "): " + b.text; }
    QString operator()(const TextLine& b) const
    {
        // The text is filled in last, so a percent sign followed by a digit in it is not taken for
        // a placeholder.
        return QStringLiteral("Text(%1 %2%3): %4")
            .arg(toString(b.colour))
            .arg(b.size)
            .arg(b.selectable ? QStringLiteral(" selectable") : QString())
            .arg(b.text);
    }
    QString operator()(const LabelledField& b) const
    {
        // Flags add a word when set and nothing when not, which keeps the expected lines short.
        // Passing field, label and text in one call fills all three at once.
        return QStringLiteral("Field %1 \"%2\" = \"%3\"%4%5%6 keyboard=%7 enter=%8")
            .arg(b.field, b.label, b.text)
            .arg(b.error ? QStringLiteral(" error") : QString())
            .arg(b.hideCharacters ? QStringLiteral(" hidden") : QString())
            .arg(b.takeFocus ? QStringLiteral(" focus") : QString())
            .arg(toString(b.keyboard), actionText(b.submit));
    }
    QString operator()(const MainButton& b) const { return "MainButton: " + b.label + " -> " + actionText(b.action); }
    QString operator()(const SecondaryButton& b) const
    {
        return "SecondaryButton: " + b.label + " -> " + actionText(b.action);
    }
    QString operator()(const QuietLink& b) const { return "QuietLink: " + b.label + " -> " + actionText(b.action); }
    QString operator()(const PromptLink& b) const
    {
        return "PromptLink: " + b.prompt + " | " + b.link + " -> " + actionText(b.action);
    }
    QString operator()(const CopyLine& b) const
    {
        // Both hints are printed, because the block carries the two texts and not whether a copy
        // has just happened.
        return "CopyLine: " + b.text + " (" + b.hintBeforeCopy + " / " + b.hintAfterCopy + ")";
    }
    QString operator()(const NumberCheckBoxRow& b) const
    {
        return QStringLiteral("NumberCheckBox %1: %2 / %3 [%4 %5] -> %6")
            .arg(b.checked ? QStringLiteral("on") : QStringLiteral("off"), b.title, b.explanation, b.value, b.unit,
                actionText(b.action));
    }
    QString operator()(const CheckBoxRow& b) const
    {
        return QStringLiteral("CheckBox %1: %2 (%3) / %4 (%5 %6) -> %7")
            .arg(b.checked ? QStringLiteral("on") : QStringLiteral("off"), b.title)
            .arg(b.titleSize)
            .arg(b.explanation, toString(b.explanationColour))
            .arg(b.explanationSize)
            .arg(actionText(b.action));
    }
    QString operator()(const ProgressLine& b) const
    {
        return "Progress: " + fractionText(b.fraction) + " | " + b.left + " | " + b.right;
    }
};

inline QList<QString> lines(const QList<Block>& blocks)
{
    QList<QString> result;
    for (const Block& block : blocks) {
        result.append(std::visit(BlockText{}, block));
    }
    return result;
}

} // namespace quenrith::view::test

// Readable QString values in GoogleTest's failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
