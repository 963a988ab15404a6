#pragma once

#include "l10n/app_localizations.h"
#include "patch/patch_failure.h"

#include <QString>

namespace quenrith {

// The message the player sees for a patch failure: its own text for
// unauthorised, corrupt and unsigned, "The server can't be reached." for the rest.
QString patchFailureText(const AppLocalizations& texts, PatchFailure failure);

} // namespace quenrith
