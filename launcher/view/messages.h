#pragma once

#include "account/auth_failure.h"
#include "flow/screen_snapshot.h"
#include "l10n/app_localizations.h"

#include <QString>

// The messages that explain a failure to the player.
namespace quenrith::view {

// The message for an account failure.
QString _authError(const AppLocalizations& texts, AuthFailure failure);

// The failed view's message: the account failure when there is one, else the
// patch failure's. A patch failure without a message of its own, and no
// stored failure at all, read as the server being out of reach.
QString _failure(const ScreenSnapshot& state, const AppLocalizations& texts);

} // namespace quenrith::view
