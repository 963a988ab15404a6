/*
 * Flattens a screen model into nested maps and lists, so that QML can read it without knowing the
 * C++ types. The public toVariant at the bottom builds the top-level map: it sends each block
 * through blockToVariant, which picks the map by the block's type, and hands the escape action,
 * the panels and the news to the overloads above it. Nothing is kept between calls, so each model
 * is converted in full. The string keys are the contract with the QML side: a key renamed here
 * still compiles, but QML then reads undefined under the old name.
 */
#include "ui/screen_variant.h"

#include "ui/devlog_image_provider.h"

#include <QVariantList>

#include <type_traits>

namespace quenrith::ui {
namespace {

using namespace view;

// Both keys are present even for a default Action, so QML can read the id of a disabled control
// without checking for null first.
QVariantMap toVariant(const Action& action)
{
    return {{QStringLiteral("id"), action.id}, {QStringLiteral("argument"), action.argument}};
}

// Keeps order and length, so lists that run parallel in the model, such as a panel's names and
// details, can still be read by one common index.
QVariantList toVariant(const QList<QString>& texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString& text : texts) {
        list.append(text);
    }
    return list;
}

QVariantList toVariant(const QList<bool>& flags)
{
    QVariantList list;
    list.reserve(flags.size());
    for (bool flag : flags) {
        list.append(flag);
    }
    return list;
}

// Has a function of its own because a text line occurs in two places: as a block, through
// blockToVariant, and as the world line at the top level. Both therefore carry the same keys,
// "kind" included.
QVariantMap toVariant(const TextLine& line)
{
    return {
        {QStringLiteral("kind"), QStringLiteral("textLine")},
        {QStringLiteral("text"), line.text},
        {QStringLiteral("colour"), toString(line.colour)},
        {QStringLiteral("size"), line.size},
        {QStringLiteral("selectable"), line.selectable},
    };
}

QVariantMap blockToVariant(const Block& block)
{
    // The lambda spells out its return type because the branches return braced lists, from which
    // no type can be deduced. The branch is chosen at compile time for each alternative, so b has
    // its concrete type and only that type's members need to exist.
    return std::visit(
        [](const auto& b) -> QVariantMap {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, Heading>) {
                return {{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("text"), b.text}};
            } else if constexpr (std::is_same_v<T, Note>) {
                return {{QStringLiteral("kind"), QStringLiteral("note")}, {QStringLiteral("text"), b.text},
                    {QStringLiteral("colour"), toString(b.colour)}};
            } else if constexpr (std::is_same_v<T, TextLine>) {
                return toVariant(b);
            } else if constexpr (std::is_same_v<T, LabelledField>) {
                // "field" is used twice here: as the value of "kind", and as the key that holds
                // the field's own name, such as field::email on the login form.
                return {
                    {QStringLiteral("kind"), QStringLiteral("field")},
                    {QStringLiteral("label"), b.label},
                    {QStringLiteral("field"), b.field},
                    {QStringLiteral("text"), b.text},
                    {QStringLiteral("error"), b.error},
                    {QStringLiteral("hideCharacters"), b.hideCharacters},
                    {QStringLiteral("takeFocus"), b.takeFocus},
                    {QStringLiteral("keyboard"), toString(b.keyboard)},
                    {QStringLiteral("submit"), toVariant(b.submit)},
                };
            } else if constexpr (std::is_same_v<T, MainButton>) {
                return {{QStringLiteral("kind"), QStringLiteral("mainButton")}, {QStringLiteral("label"), b.label},
                    {QStringLiteral("action"), toVariant(b.action)}};
            } else if constexpr (std::is_same_v<T, SecondaryButton>) {
                return {{QStringLiteral("kind"), QStringLiteral("secondaryButton")}, {QStringLiteral("label"), b.label},
                    {QStringLiteral("action"), toVariant(b.action)}};
            } else if constexpr (std::is_same_v<T, QuietLink>) {
                return {{QStringLiteral("kind"), QStringLiteral("quietLink")}, {QStringLiteral("label"), b.label},
                    {QStringLiteral("action"), toVariant(b.action)}};
            } else if constexpr (std::is_same_v<T, PromptLink>) {
                // The link's text goes under "label", the key that the buttons and the quiet link
                // use for their clickable text; "prompt" holds the separate text.
                return {{QStringLiteral("kind"), QStringLiteral("promptLink")}, {QStringLiteral("prompt"), b.prompt},
                    {QStringLiteral("label"), b.link}, {QStringLiteral("action"), toVariant(b.action)}};
            } else if constexpr (std::is_same_v<T, CopyLine>) {
                return {{QStringLiteral("kind"), QStringLiteral("copyLine")}, {QStringLiteral("text"), b.text},
                    {QStringLiteral("hintBefore"), b.hintBeforeCopy}, {QStringLiteral("hintAfter"), b.hintAfterCopy}};
            } else if constexpr (std::is_same_v<T, CheckBoxRow>) {
                return {
                    {QStringLiteral("kind"), QStringLiteral("checkBox")},
                    {QStringLiteral("checked"), b.checked},
                    {QStringLiteral("title"), b.title},
                    {QStringLiteral("titleSize"), b.titleSize},
                    {QStringLiteral("explanation"), b.explanation},
                    {QStringLiteral("explanationColour"), toString(b.explanationColour)},
                    {QStringLiteral("explanationSize"), b.explanationSize},
                    {QStringLiteral("action"), toVariant(b.action)},
                };
            } else if constexpr (std::is_same_v<T, NumberCheckBoxRow>) {
                // Carries "value" and "unit", but none of the size and colour keys of "checkBox",
                // so the two kinds cannot share QML code that relies on those.
                return {
                    {QStringLiteral("kind"), QStringLiteral("numberCheckBox")},
                    {QStringLiteral("checked"), b.checked},
                    {QStringLiteral("title"), b.title},
                    {QStringLiteral("explanation"), b.explanation},
                    {QStringLiteral("value"), b.value},
                    {QStringLiteral("unit"), b.unit},
                    {QStringLiteral("action"), toVariant(b.action)},
                };
            } else {
                // Adding a type to Block without a branch here stops the build at this line,
                // instead of converting the new type as if it were a progress line.
                static_assert(std::is_same_v<T, ProgressLine>);
                // QML gets a plain number in place of an optional. A real fraction from
                // _progressLine is clamped to 0 to 1, so -1 cannot be mistaken for one: 25 of 100
                // bytes gives 0.25, no fraction gives -1.
                return {{QStringLiteral("kind"), QStringLiteral("progress")},
                    {QStringLiteral("fraction"), b.fraction.value_or(-1.0)}, {QStringLiteral("left"), b.left},
                    {QStringLiteral("right"), b.right}};
            }
        },
        block);
}

QVariant toVariant(const std::optional<Panels>& panels)
{
    // Absent panels become an invalid QVariant and not an empty map, because an empty map is an
    // object in QML and would pass a truth test.
    if (!panels) {
        return {};
    }
    // Both keys are set before either panel is looked at, so each exists even when its panel does
    // not: with friends alone, "characters" stays an empty QVariant.
    QVariantMap map{{QStringLiteral("characters"), QVariant()}, {QStringLiteral("friends"), QVariant()}};
    if (const auto& c = panels->characters) {
        map[QStringLiteral("characters")] = QVariantMap{
            {QStringLiteral("title"), c->title},
            {QStringLiteral("names"), toVariant(c->names)},
            {QStringLiteral("details"), toVariant(c->details)},
            {QStringLiteral("online"), toVariant(c->online)},
            {QStringLiteral("emptyText"), c->emptyText},
            {QStringLiteral("onlineLabel"), c->onlineLabel},
        };
    }
    if (const auto& f = panels->friends) {
        map[QStringLiteral("friends")] = QVariantMap{
            {QStringLiteral("title"), f->title},
            {QStringLiteral("summary"), f->summary},
            {QStringLiteral("names"), toVariant(f->names)},
            {QStringLiteral("details"), toVariant(f->details)},
            {QStringLiteral("online"), toVariant(f->online)},
            {QStringLiteral("emptyText"), f->emptyText},
        };
    }
    return map;
}

QVariant toVariant(const std::optional<NewsCarousel>& news)
{
    if (!news) {
        return {};
    }
    // A carousel without posts still gives a map, with an empty "posts" list; only a missing
    // carousel gives the null above. The picture is dereferenced only when the card has one, and
    // otherwise its token is an empty string.
    QVariantList posts;
    for (const NewsCard& card : news->posts) {
        posts.append(QVariantMap{
            {QStringLiteral("meta"), card.meta},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("picture"), card.picture ? devlogPictureToken(*card.picture) : QString()},
            {QStringLiteral("open"), toVariant(card.open)},
        });
    }
    return QVariantMap{
        {QStringLiteral("title"), news->title},
        {QStringLiteral("posts"), posts},
        {QStringLiteral("newerHint"), news->newerHint},
        {QStringLiteral("olderHint"), news->olderHint},
        {QStringLiteral("pageLabels"), toVariant(news->pageLabels)},
    };
}

} // namespace

QVariantMap toVariant(const view::ScreenModel& model)
{
    // Shared by the scrolling order of "blocks" and by "pinned", so a block converts the same way
    // in either list and keeps its place in it.
    const auto listOf = [](const QList<Block>& list) {
        QVariantList variants;
        variants.reserve(list.size());
        for (const Block& block : list) {
            variants.append(blockToVariant(block));
        }
        return variants;
    };
    // Both outcomes for "worldLine" are made a QVariant, so that a missing line arrives as null
    // and not as an empty map.
    return {
        {QStringLiteral("title"), model.title},
        {QStringLiteral("versionLine"), model.versionLine},
        {QStringLiteral("tagline"), model.tagline},
        {QStringLiteral("view"), toString(model.view)},
        {QStringLiteral("blocks"), listOf(model.blocks)},
        {QStringLiteral("pinned"), listOf(model.pinned)},
        {QStringLiteral("escape"), toVariant(model.escape)},
        {QStringLiteral("panels"), toVariant(model.panels)},
        {QStringLiteral("worldLine"), model.worldLine ? QVariant(toVariant(*model.worldLine)) : QVariant()},
        {QStringLiteral("news"), toVariant(model.news)},
    };
}

} // namespace quenrith::ui
