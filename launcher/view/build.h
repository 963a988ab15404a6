#pragma once

#include "flow/screen_snapshot.h"
#include "l10n/app_localizations.h"
#include "view/screen_model.h"

// The whole screen from one snapshot of the controller: the page frame, the
// stage's view, the panels, the world line and the news carousel. Pure: the
// same snapshot always gives the same model.
namespace quenrith::view {

ScreenModel build(const ScreenSnapshot& snapshot, const AppLocalizations& texts);

} // namespace quenrith::view
