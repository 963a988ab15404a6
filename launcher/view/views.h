#pragma once

#include "flow/screen_snapshot.h"
#include "l10n/app_localizations.h"
#include "view/screen_model.h"

#include <QList>

#include <cstdint>

// The view of each stage: its blocks from top to bottom. A control whose
// operation may not start now gets no action and is drawn disabled.
//
// Held back while busy, besides the form's and the settings' controls:
// "Play", "Try again" and "Update now". The controller keeps busy set while
// one of those runs, so a second press can't start it again.
namespace quenrith::view {

// loggedOut.
QList<Block> _loginForm(const ScreenSnapshot& state, const AppLocalizations& texts);

// resuming, checking, downloading and ready.
QList<Block> _gameView(const ScreenSnapshot& state, const AppLocalizations& texts);

QList<Block> _notYetHereView(const ScreenSnapshot& state, const AppLocalizations& texts);
QList<Block> _settingsView(const ScreenSnapshot& state, const AppLocalizations& texts);
// The settings' way out, "Back", kept in view below the settings.
MainButton _settingsBack(const ScreenSnapshot& state, const AppLocalizations& texts);
QList<Block> _launcherTooOldView(const ScreenSnapshot& state, const AppLocalizations& texts);

// updatingLauncher.
QList<Block> _launcherUpdateView(const ScreenSnapshot& state, const AppLocalizations& texts);

QList<Block> _failedView(const ScreenSnapshot& state, const AppLocalizations& texts);

// The running download's progress. With show off, or before the download's
// size is known, an indeterminate bar without texts.
ProgressLine _progressLine(const ScreenSnapshot& state, const AppLocalizations& texts, bool show);

// Bytes in whole millions, halves rounded away from zero.
std::int64_t megabytes(std::int64_t bytes);

} // namespace quenrith::view
