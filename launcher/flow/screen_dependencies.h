#pragma once

#include "account/auth_client.h"
#include "account/news.h"
#include "account/secure_tokens.h"
#include "account/token_storage.h"
#include "l10n/app_localizations.h"
#include "patch/patcher.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// Everything the launcher screen's controller takes from outside. The shipped
// program leaves every member at its default (the build's constants, the
// platform of this build, the protected storage); tests and the demo replace
// what they need.
namespace quenrith {

class LauncherPlatform;
class SelfUpdater;

// The controller's clocks.
struct ScreenTiming {
    // World status and friends refresh.
    std::chrono::milliseconds worldRefresh{30'000};
    // While the server is silent, the world is asked again after this, then
    // after twice as long each time, up to twice the refresh period.
    std::chrono::milliseconds offlineRetry{5'000};
    // A quiet look for a newer game release while the game is ready.
    std::chrono::milliseconds releaseCheck{30 * 60 * 1'000};
    // Download speed sampling while a download runs.
    std::chrono::milliseconds progressTick{1'000};
    // The shortest gap between two repaints caused by byte counts.
    std::chrono::milliseconds repaintThrottle{100};
    // How long the invite code's copy line shows "Copied"; the screen reads it.
    std::chrono::milliseconds copiedFor{2'000};
};

// Makes the patcher of one game update: the patch server's base address, the
// game folder, the source of the current access token and the number of
// whole-file downloads at once.
using PatcherFactory = std::function<std::unique_ptr<Patcher>(
    QUrl base, std::filesystem::path folder, Patcher::TokenSource token, int downloadsAtOnce)>;

// Makes the self-updater of one launcher update check: the update marker, the
// launcher releases address, the launcher's own folder and the staging folder.
using SelfUpdaterFactory = std::function<std::unique_ptr<SelfUpdater>(
    std::filesystem::path marker, QUrl releases, std::filesystem::path launcherFolder, std::filesystem::path staging)>;

struct ScreenDependencies {
    // Folders, opening folders and links, folder protection, the folder
    // picker, detached processes. Null: LauncherPlatform::current().
    std::shared_ptr<const LauncherPlatform> platform;
    // The protected per-user storage of the refresh token. Null: the
    // platform's keychain.
    std::shared_ptr<TokenStorage> tokenStorage;
    // Ends the launcher process with an exit code (after the game or a new
    // launcher has started). Null: ends the application's event loop with
    // that code, so the program returns it from main.
    std::function<void(int exitCode)> endProcess;

    // The server base address. Empty: the address built into the launcher.
    QString baseUrl;
    // Standard Base64 of the release public key. Empty: the built-in key.
    QByteArray releaseKey;
    // Root keys and threshold of the signed release key list. Set: releases
    // are checked against that list (key_list_trust.h) and releaseKey is
    // not used.
    std::optional<RootKeys> releaseRoots;
    // The key list version whose roots releaseRoots are: the newest list
    // the build was made with (0: the roots that sign the first list).
    std::int64_t releaseRootsVersion = 0;
    // The launcher's own version. Empty: the build's version.
    QString launcherVersion;

    // Null: the real Patcher and SelfUpdater, checking releases with
    // releaseKey.
    PatcherFactory makePatcher;
    SelfUpdaterFactory makeSelfUpdater;

    ScreenTiming timing;
    // The account client's limits; the token storage's and the news feed's.
    AuthClientOptions authOptions;
    std::chrono::milliseconds storageTimeout = SecureTokens::storageTimeout;
    std::chrono::milliseconds newsTimeout = quenrith::newsTimeout;

    // The texts of the settings notes. Null: English.
    std::shared_ptr<const AppLocalizations> texts;
};

} // namespace quenrith
