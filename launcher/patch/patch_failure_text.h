#pragma once

#include "l10n/app_localizations.h"
#include "patch/patch_failure.h"

#include <QString>

#include <cstdint>

namespace quenrith {

// The message the player sees for a patch failure: its own text for
// unauthorised, corrupt, unsigned, noSpace (with the megabytes to free, from
// missingBytes rounded up), notWritable and keysUnconfirmed; "The server
// can't be reached."
// for the rest.
QString patchFailureText(const AppLocalizations& texts, PatchFailure failure, std::int64_t missingBytes = 0);
QString patchFailureText(const AppLocalizations& texts, const PatchException& failure);

} // namespace quenrith
