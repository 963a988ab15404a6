#pragma once

#include <QString>

// The stages of the launcher's one screen. The order carries no meaning: no
// stage is stored, sent or compared by its position.
namespace quenrith {

enum class Stage {
    resuming, // start-up has not come to an outcome yet
    loggedOut, // the log-in / create-account form
    checking, // the game update fetches the newest release and plans
    downloading, // the game update fetches and applies files
    ready, // installed and current: Play is possible
    failed, // a failure to show is in authFailure or patchFailure
    settings,
    updatingLauncher, // the launcher downloads and installs its replacement
    launcherTooOld, // a required launcher update did not happen
    notYetHere, // signed in where the game can't be installed yet
};

// "Stage.ready"
QString toString(Stage stage);

// ready, notYetHere and settings: the stages that show the account panels.
bool isSignedIn(Stage stage);

} // namespace quenrith
