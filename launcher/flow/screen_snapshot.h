#pragma once

#include "account/account_records.h"
#include "account/auth_failure.h"
#include "account/game_data.h"
#include "account/news.h"
#include "flow/stage.h"
#include "patch/download_speed.h"
#include "patch/patch_failure.h"
#include "settings/launcher_settings.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// Everything the screen shows, copied out of the controller after each
// rebuild. A plain value: the view layer builds the whole screen from one
// snapshot and nothing else, so views are pure functions and tests can make
// any situation by filling one of these.
namespace quenrith {

struct ScreenSnapshot {
    Stage stage = Stage::resuming;
    Stage stageBeforeSettings = Stage::ready;
    bool busy = false;
    bool registering = false;
    bool inviteRequired = false;
    std::optional<AuthFailure> authFailure;
    std::optional<PatchFailure> patchFailure;
    std::int64_t patchMissingBytes = 0; // of a noSpace failure: the bytes to free

    // The form's three fields, as the controller holds them.
    QString email;
    QString password;
    QString invite;

    // The installed game's release version, when a manifest is known.
    std::optional<QString> manifestVersion;
    // The update server offers only an older release than the installed one.
    bool serverBehind = false;
    // A newer release than the installed one, found while the game was ready.
    std::optional<QString> offeredVersion;
    std::optional<MyInvite> myInvite;
    std::optional<QString> accountEmail;
    std::optional<QList<AccountCharacter>> characters;
    std::optional<QList<Friend>> friends;
    std::optional<GameData> gameData;
    std::optional<WorldStatus> world;
    // The account server gave no world status at the last try: retrying.
    bool offline = false;
    // "Try again" was pressed and its start-up is still running.
    bool retrying = false;
    QList<NewsPost> news;

    // Download progress.
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t fileNumber = 0;
    std::int64_t fileCount = 0;
    std::int64_t latestBytes = 0;
    bool checkingFiles = false;
    bool finishing = false;
    SpeedEstimate estimate;
    bool paused = false; // downloading, stopped by the player

    // Settings view.
    LauncherSettings settings;
    std::string defaultGameFolder; // UTF-8, native form
    std::optional<QString> settingsNote;
    bool settingsNoteIsError = false;
    bool cannotReplace = false;

    // Both set once start-up made the configuration and the account client.
    bool hasConfig = false;
    bool hasClient = false;

    // The launcher's own version, "1.11.3".
    QString launcherVersion;
};

} // namespace quenrith
