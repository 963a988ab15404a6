#pragma once

#include "account/account_records.h"
#include "account/game_data.h"
#include "flow/screen_snapshot.h"
#include "l10n/app_localizations.h"
#include "view/screen_model.h"

#include <QList>
#include <QString>

#include <optional>

// The page frame's parts around the stage's view: the account panels, the
// world line and the news carousel.
namespace quenrith::view {

// A character's detail line: "Still to be made" without a profession, empty
// when the game data doesn't know the profession, else class, profession and
// level.
QString _describe(
    const AppLocalizations& texts, const std::optional<GameData>& gameData, const AccountCharacter& character);

// A new list: online friends first, then by lower-cased name compared code
// unit by code unit. Friends equal under that keep their order.
QList<Friend> _sortedFriends(QList<Friend> friends);

// Only in the signed-in stages, and only when characters or friends are
// known.
std::optional<Panels> _panels(const ScreenSnapshot& state, const AppLocalizations& texts);

// When the world status is known.
std::optional<TextLine> _worldLine(const ScreenSnapshot& state, const AppLocalizations& texts);

// When there are news posts.
std::optional<NewsCarousel> _newsCarousel(const ScreenSnapshot& state, const AppLocalizations& texts);

} // namespace quenrith::view
