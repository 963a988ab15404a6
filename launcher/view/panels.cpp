/*
 * Turns the account, world and news data of a screen snapshot into the page frame's parts, as
 * plain values with finished texts. The panels, the world line and the carousel are built
 * independently, and each is answered as nothing when it has no place on the screen. Characters
 * and friends share one profession lookup, which copes with game data that is absent or doesn't
 * know the id.
 */
#include "view/panels.h"

#include "view/news_paging.h"

#include <algorithm>

namespace quenrith::view {

namespace {

// Null both without game data and for an unknown id. The pointer leads into gameData itself, so it
// must not outlive it.
const RoadInfo* professionOf(const std::optional<GameData>& gameData, const QString& professionId)
{
    if (!gameData) {
        return nullptr;
    }
    const auto found = gameData->professions.constFind(professionId);
    return found == gameData->professions.cend() ? nullptr : &found.value();
}

CharacterPanel characterPanel(
    const QList<AccountCharacter>& characters, const std::optional<GameData>& gameData, const AppLocalizations& texts)
{
    CharacterPanel panel{
        .title = texts.charactersTitle(), .emptyText = texts.noCharacters(), .onlineLabel = texts.characterOnline()};
    for (const AccountCharacter& character : characters) {
        panel.names.append(character.name);
        panel.details.append(_describe(texts, gameData, character));
        panel.online.append(character.isOnline);
    }
    return panel;
}

FriendsPanel friendsPanel(
    const QList<Friend>& friends, const std::optional<GameData>& gameData, const AppLocalizations& texts)
{
    FriendsPanel panel{.title = texts.friendsTitle(), .emptyText = texts.noFriends()};
    // One sorted list feeds all three lists, so entry i always describes the
    // same friend.
    const QList<Friend> sorted = _sortedFriends(friends);
    std::int64_t online = 0;
    for (const Friend& friend_ : sorted) {
        const RoadInfo* profession = professionOf(gameData, friend_.professionId);
        panel.names.append(friend_.name);
        // The detail is appended even when the profession is unknown: skipping it would shift the
        // later entries against their names.
        panel.details.append(profession ? profession->name : QString());
        panel.online.append(friend_.isOnline);
        online += friend_.isOnline ? 1 : 0;
    }
    if (online > 0) {
        panel.summary = texts.friendsOnline(online);
    }
    return panel;
}

// With milestone "M2" and an empty date this gives "M2", without a stray separator; with both
// empty, an empty text.
QString metaLine(const NewsPost& post)
{
    QList<QString> parts;
    for (const QString& part : {post.milestone, post.date}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

QString _describe(
    const AppLocalizations& texts, const std::optional<GameData>& gameData, const AccountCharacter& character)
{
    if (character.professionId.isEmpty()) {
        return texts.characterNotMade();
    }
    const RoadInfo* profession = professionOf(gameData, character.professionId);
    // Past this check gameData holds a value, since the lookup finds nothing without it; the level
    // call below relies on that.
    if (!profession) {
        return {};
    }
    return texts.characterLine(
        profession->baseClass, profession->name, gameData->levelFor(character.professionId, character.professionXp));
}

QList<Friend> _sortedFriends(QList<Friend> friends)
{
    // Bren offline, cato online and Ayla online come out as Ayla, cato, Bren.
    std::stable_sort(friends.begin(), friends.end(), [](const Friend& a, const Friend& b) {
        if (a.isOnline != b.isOnline) {
            return a.isOnline;
        }
        // QString orders by UTF-16 code unit.
        return a.name.toLower() < b.name.toLower();
    });
    return friends;
}

std::optional<Panels> _panels(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    // A list that is known but empty still gets its panel, which then has its empty text to show;
    // only an unknown list leaves the panel out.
    if (!isSignedIn(state.stage) || (!state.characters && !state.friends)) {
        return std::nullopt;
    }
    Panels panels;
    if (state.characters) {
        panels.characters = characterPanel(*state.characters, state.gameData, texts);
    }
    if (state.friends) {
        panels.friends = friendsPanel(*state.friends, state.gameData, texts);
    }
    return panels;
}

std::optional<TextLine> _worldLine(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    // Tested before the world, so a status still held from earlier isn't shown while offline.
    if (state.offline) {
        return TextLine{.text = texts.offlineRetrying(), .colour = ColourRole::secondary, .size = 14};
    }
    if (!state.world) {
        return std::nullopt;
    }
    return TextLine{.text = texts.worldStatus(state.world->name, state.world->online, state.world->capacity),
        .colour = ColourRole::secondary,
        .size = 14};
}

std::optional<NewsCarousel> _newsCarousel(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    if (state.news.isEmpty()) {
        return std::nullopt;
    }
    NewsCarousel carousel{.title = texts.newsTitle(), .newerHint = texts.newerPosts(), .olderHint = texts.olderPosts()};
    for (const NewsPost& post : state.news) {
        carousel.posts.append(NewsCard{.meta = metaLine(post),
            .title = post.title,
            .picture = post.pictureUri,
            .open = Action{action::openLink, post.link.toString(QUrl::FullyEncoded)}});
    }
    const auto count = static_cast<int>(state.news.size());
    // One label for each page start, so that a label's index is offset / newsSlots: 7 posts give
    // offsets 0, 3 and 6, hence three labels.
    for (int offset = 0; offset < count; offset += newsSlots) {
        carousel.pageLabels.append(newsPageLabel(texts, offset, count));
    }
    return carousel;
}

} // namespace quenrith::view
