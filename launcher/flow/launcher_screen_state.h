#pragma once

#include "account/account_records.h"
#include "account/auth_client.h"
#include "account/auth_failure.h"
#include "account/game_data.h"
#include "account/news.h"
#include "flow/screen_dependencies.h"
#include "flow/screen_snapshot.h"
#include "flow/stage.h"
#include "flow/stopwatch.h"
#include "patch/completion.h"
#include "patch/download_speed.h"
#include "patch/manifest.h"
#include "patch/patch_failure.h"
#include "patch/update_plan.h"
#include "platform/launcher_config.h"
#include "self_update/launcher_version.h"
#include "settings/launcher_settings.h"
#include "support/http_speed_limit.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// The controller of the launcher's one screen: it holds everything the screen
// shows, decides the stage, and runs every player action: start-up and
// sign-in, the game update and Play, the account, world and news refresh, the
// settings and the launcher's own update.
//
// The screen reads snapshot() after each changed() signal: every step of an
// operation that the screen shows makes exactly one change, so one signal
// carries all the fields of that step. Controls start operations by action id
// (trigger); the three text fields are written back through the setters.
//
// Life: the owner holds the controller through a shared pointer, calls shown()
// when the screen first appears and dispose() when it goes away, and may drop
// its pointer at any moment. dispose() stops the timers and closes every HTTP
// client, patcher and self-updater, so running waits end quickly; each running
// operation holds the controller alive until it has returned, and after
// disposal it changes fields unseen (no signal) and starts nothing new.
//
// Runs on the thread of the event loop; operations interleave only where they
// wait. Failures never leave an operation: they become a stage and a message,
// or a note in the settings.
namespace quenrith {

class LauncherPlatform;
class SelfUpdater;

class LauncherScreenState : public QObject, public std::enable_shared_from_this<LauncherScreenState> {
    Q_OBJECT

public:
    static std::shared_ptr<LauncherScreenState> create(ScreenDependencies dependencies = {});
    ~LauncherScreenState() override;

    ScreenSnapshot snapshot() const;
    const ScreenTiming& timing() const { return deps_.timing; }

    // The screen appeared for the first time: start-up begins. Later calls do
    // nothing.
    void shown();
    // The screen is gone: timers stopped, clients closed, no more signals.
    void dispose();
    bool isShown() const { return _shown; }

    // Starts what a control does. Action ids: "submit", "toggleRegistering",
    // "logOut", "resume", "play", "openLink" (argument: the address),
    // "openSettings", "back", "changeFolder", "useDefaultFolder",
    // "openGameFolder", "setParallelDownloads" (argument: the new value; none
    // counts as on), "setDownloadLimit" (argument: MB a second; none or an
    // empty text turns it off; 0 is refused like any unusable value), "checkForUpdates", "verifyGameFiles",
    // "updateNow", "pauseDownload", "resumeDownload". False when the action is unknown or ignored: its control is
    // disabled in the current state, or the run that an earlier press of it started is still going.
    bool trigger(const QString& action, const QVariant& argument = {});

    // The form's fields, as the player edits them. No change signal: the
    // field already shows what was typed.
    void setEmail(QString text) { _emailController = std::move(text); }
    void setPassword(QString text) { _passwordController = std::move(text); }
    void setInvite(QString text) { _inviteController = std::move(text); }

Q_SIGNALS:
    // One rebuild: read snapshot().
    void changed();

private:
    explicit LauncherScreenState(ScreenDependencies dependencies);

    // One rebuild: the changes made by fn, then one signal.
    template <typename Fn> void update(Fn fn)
    {
        fn();
        if (!_disposed) {
            Q_EMIT changed();
        }
    }

    // One rebuild that shows the failure in the failed stage.
    void _fail(AuthFailure failure)
    {
        update([&] {
            _authFailure = failure;
            _stage = Stage::failed;
        });
    }
    void _fail(PatchFailure failure)
    {
        update([&] {
            _patchFailure = failure;
            _patchMissingBytes = 0;
            _stage = Stage::failed;
        });
    }
    void _fail(const PatchException& failure)
    {
        update([&] {
            _patchFailure = failure.failure;
            _patchMissingBytes = failure.missingBytes;
            _stage = Stage::failed;
        });
    }

    // Starts an operation without waiting for it. The controller stays alive
    // while it runs; a failure that leaves it is dropped, never reaching the
    // event loop. With a press id, a second press while the first run goes
    // on is refused (false).
    bool _launch(std::function<QCoro::Task<void>()> operation, QString pressId = {});
    static QCoro::Task<void> _guarded(
        std::shared_ptr<LauncherScreenState> self, std::function<QCoro::Task<void>()> operation, QString pressId);

    // Derived values.
    const LauncherPlatform& platform() const { return *_platform; }
    std::filesystem::path _home() const;
    std::filesystem::path _launcherFolder() const;
    std::filesystem::path _settingsFile() const;
    const LauncherSettings& _launcherSettings();
    std::filesystem::path _defaultGameFolder() const;
    std::filesystem::path _gameFolder();

    // Start-up and sign-in (startup.cpp).
    QCoro::Task<void> _resume();
    QCoro::Task<void> _submit();
    void _toggleRegistering();
    QCoro::Task<void> _logOut();
    QCoro::Task<bool> _askInviteRequired();

    // Game update and Play (game_update.cpp).
    // continuing: a paused download goes on, its progress carried over.
    QCoro::Task<void> _update(bool continuing = false);
    // pauses: _pauses when the update was asked for.
    QCoro::Task<void> _updateOnce(bool continuing, std::uint64_t pauses);
    QCoro::Task<void> _play();
    void _pause();
    // Looks for a newer release than the installed one without a sound, and
    // offers it (true) instead of the game; any failure changes nothing.
    QCoro::Task<bool> _lookForNewerRelease();
    QCoro::Task<void> _lookQuietly();
    // The timer of that quiet look while the game is ready; made once.
    void _watchReleases();
    // The newest release; when the server's newest is older than the
    // installed one, the installed release instead, with serverBehind set.
    // The patcher belongs to the awaiting update and outlives the call.
    struct ReleaseToUse {
        Manifest manifest;
        bool serverBehind = false;
    };
    QCoro::Task<ReleaseToUse> _latestOrInstalled(Patcher* patcher);
    // A patcher for the game folder, held to the download limit and closed
    // by dispose() while it is open; _closeGamePatcher ends that.
    std::unique_ptr<Patcher> _openGamePatcher();
    // The launcher's one download limit, at the settings' rate: every client
    // that downloads (the game's, the launcher's own update) counts against
    // it together.
    std::shared_ptr<SpeedLimit> _downloadLimitNow();
    void _closeGamePatcher(Patcher* patcher);
    // continued: the new plan's size, when a paused download goes on.
    void _startProgress(std::optional<UpdatePlan::Size> continued);
    void _stopProgress();
    void _finishProgress();
    void _resumeAfterChecking();
    void _onChecking();
    void _onFile(int number, int count);
    void _onProgress(std::shared_ptr<QElapsedTimer> repaintClock, std::int64_t done, std::int64_t total);

    // Account, world and news (account_refresh.cpp).
    struct AccountData {
        std::optional<MyInvite> invite;
        std::optional<QString> email;
        std::optional<QList<AccountCharacter>> characters;
        std::optional<GameData> gameData;
    };
    QCoro::Task<AccountData> _account();
    QCoro::Task<void> _refreshFriends();
    void _watchWorld();
    void _onWorldTick();
    // The next world refresh: sooner while the server is silent, backing
    // off, and at the usual period once it answers.
    void _scheduleWorld(bool answered);
    QCoro::Task<void> _refreshWorld();
    QCoro::Task<void> _loadNews(LauncherConfig config);
    QCoro::Task<void> _openLink(QUrl address);

    // Settings (settings_actions.cpp) and the launcher's own update
    // (launcher_update.cpp).
    void _openSettings();
    void _back();
    QCoro::Task<void> _settingsAction(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> _setParallelDownloads(bool value);
    // Saves a changed setting that needs nothing more than saving (a new
    // download limit also holds the running downloads to it), or leaves the
    // note that it could not be saved.
    QCoro::Task<void> _saveSettingsChange(SettingsChange change);
    QCoro::Task<void> _openGameFolder();
    QCoro::Task<void> _useFolder(LauncherSettings settings);
    // Removes what an unfinished download left in a game folder no longer
    // used, once no update runs any more; the game there stays.
    QCoro::Task<void> _tidyFolderLeft(std::filesystem::path folder);
    QCoro::Task<void> _changeFolder();
    QCoro::Task<void> _checkForUpdates();
    QCoro::Task<void> _verifyGameFiles();
    void _showSettingsNote(QString text, bool isError);
    QCoro::Task<bool> _updateLauncher(LauncherConfig config, bool isAsked);
    QCoro::Task<bool> _updateLauncherOnce(LauncherConfig config, bool isAsked);
    bool _afterFailedUpdate(UpdateNeed need);
    std::unique_ptr<SelfUpdater> _selfUpdater(LauncherConfig config);
    QCoro::Task<void> _updateNow();

    void _endProcess(int exitCode);

    ScreenDependencies deps_;
    std::shared_ptr<const AppLocalizations> texts_;

    // The form's fields.
    QString _emailController;
    QString _passwordController;
    QString _inviteController;

    std::shared_ptr<SpeedLimit> _downloadLimit = std::make_shared<SpeedLimit>();
    std::optional<LauncherConfig> _config;
    std::shared_ptr<HttpClient> _clientHttp;
    std::unique_ptr<AuthClient> _client;
    std::shared_ptr<const LauncherPlatform> _platform;

    Stage _stage = Stage::resuming;
    Stage _stageBeforeSettings = Stage::ready;
    std::optional<AuthFailure> _authFailure;
    std::optional<PatchFailure> _patchFailure;
    std::int64_t _patchMissingBytes = 0; // of a noSpace failure
    bool _registering = false;
    bool _inviteRequired = false;
    bool _busy = false;

    std::optional<Manifest> _manifest;
    // The update server offered only an older release than _manifest's.
    bool _serverBehind = false;
    // A newer release than _manifest's, offered in place of Play.
    std::optional<std::string> _offeredVersion;
    std::unique_ptr<QTimer> _releaseTimer;
    std::optional<MyInvite> _invite;
    std::optional<QString> _accountEmail;
    std::optional<QList<AccountCharacter>> _characters;
    std::optional<GameData> _gameData;
    std::optional<QList<Friend>> _friends;
    std::optional<WorldStatus> _world;
    // The last world refresh got no answer; _worldRetries tries in a row.
    bool _offline = false;
    int _worldRetries = 0;
    QList<NewsPost> _news;
    std::shared_ptr<HttpClient> _newsClient;
    std::unique_ptr<QTimer> _worldTimer;

    std::int64_t _bytesDone = 0;
    std::int64_t _bytesTotal = 0;
    std::int64_t _fileNumber = 0;
    std::int64_t _fileCount = 0;
    std::int64_t _latestBytes = 0;
    // Added to what the running apply reports: what a paused download had
    // done beyond its continuation's plan.
    std::int64_t _bytesBase = 0;
    std::int64_t _fileBase = 0;
    bool _paused = false;
    // Pauses so far: the update running when one is pressed ends quietly.
    std::uint64_t _pauses = 0;
    bool _checkingFiles = false;
    bool _finishing = false;
    SpeedEstimate _estimate;
    DownloadSpeed _speed;
    Stopwatch _downloadClock;
    std::unique_ptr<QTimer> _progressTimer;

    std::optional<QString> _settingsNote;
    bool _settingsNoteIsError = false;
    bool _cannotReplace = false;
    std::optional<LauncherSettings> _loadedSettings;

    // The screen is still shown: set by shown(), cleared by dispose().
    bool _shown = false;
    bool _started = false;
    bool _disposed = false;
    // Sign-outs so far: a friend list asked for before one is not shown, nor
    // the end of a game update begun before one.
    std::uint64_t _signOuts = 0;
    // "Log out" was pressed and no sign-in has happened since: no game update
    // begins or ends in a stage of its own.
    bool _signedOut = false;
    // Controls whose run is still going ("resume", "play", "updateNow").
    QSet<QString> _pressed;
    // Game updates run one after another, never two on one folder at once:
    // each waits for the end of the one queued before it.
    std::shared_ptr<Completion> _updateTail = std::make_shared<Completion>();
    // Launcher updates likewise, one at a time; once one has installed and
    // started the new launcher, none follows.
    std::shared_ptr<Completion> _launcherUpdateTail = std::make_shared<Completion>();
    bool _launcherReplaced = false;
    // Open now, closed by dispose().
    QList<Patcher*> _openPatchers;
    QList<SelfUpdater*> _openSelfUpdaters;
};

} // namespace quenrith
