/*
 * Fills in missing dependencies, gives the screen copies of its state and turns the player's
 * actions into guarded asynchronous operations. An action enters through trigger(), which refuses
 * it when it does not fit the current stage, and otherwise acts at once or hands an operation to
 * _launch(). From there _guarded() keeps the controller alive until the operation ends and absorbs
 * whatever exception is left. Operations change the shared fields, and the screen reads them back
 * through snapshot(). Once dispose() has set its flag, no operation is launched and no change is
 * signalled.
 */
#include "flow/launcher_screen_state.h"

#include "account/keychain_storage.h"
#include "l10n/app_localizations_en.h"
#include "patch/release_signature.h"
#include "platform/launcher_platform.h"
#include "platform/path_text.h"
#include "self_update/self_updater.h"
#include "support/build_config.h"

#include <QCoreApplication>

namespace quenrith {

namespace {

// The returned function owns its copy of the key, so it stays valid after the dependencies it was
// built from have been moved or changed. The signature arrives as text and is handed on as UTF-8
// bytes.
Patcher::SignatureCheck signatureCheck(QByteArray key)
{
    return [key = std::move(key)](QByteArray message, QString signature) {
        return ReleaseSignature::verify(message, signature.toUtf8(), key);
    };
}

// The shipped program's seams, filled in where the owner left them empty.
ScreenDependencies completed(ScreenDependencies deps)
{
    // The platform has to be settled first: trustFor reads its home folder and the self-updater
    // factory captures it further down.
    if (!deps.platform) {
        // The platform of this build lives as long as the program.
        deps.platform = std::shared_ptr<const LauncherPlatform>(&LauncherPlatform::current(), [](auto*) {});
    }
    if (!deps.tokenStorage) {
        deps.tokenStorage = std::make_shared<KeychainStorage>();
    }
    if (!deps.endProcess) {
        deps.endProcess = [](int exitCode) { QCoreApplication::exit(exitCode); };
    }
    if (deps.baseUrl.isEmpty()) {
        deps.baseUrl = LauncherConfig::builtInBaseUrl();
    }
    // The key must be in place before the factories are built, because each copies it into its
    // signature check at that moment. A key set afterwards would not reach them.
    if (deps.releaseKey.isEmpty()) {
        deps.releaseKey = QByteArray(build::releasePublicKey);
    }
    if (deps.launcherVersion.isEmpty()) {
        deps.launcherVersion = QString::fromLatin1(build::launcherVersion);
    }
    // With root keys, each release root's trusted key list is kept in the
    // launcher's home folder.
    const auto trustFor = [&deps](const char* channel) -> std::shared_ptr<const ReleaseTrust> {
        // Without root keys the factories carry a null trust, and only the signature check with
        // the release key is set up here.
        if (!deps.releaseRoots) {
            return nullptr;
        }
        // The channel keeps the two lists apart: "game" gives release_keys_game.json and
        // "launcher" gives release_keys_launcher.json, so neither overwrites the other.
        const std::filesystem::path state = deps.platform->home() / (std::string("release_keys_") + channel + ".json");
        return std::make_shared<const ReleaseTrust>(
            ReleaseTrust::Anchor{*deps.releaseRoots, deps.releaseRootsVersion}, state);
    };
    if (!deps.makePatcher) {
        // The captures are evaluated once, here, so all patchers from this factory share one trust
        // object. It also means trustFor, which holds deps by reference, is not used after this
        // function returns.
        deps.makePatcher = [check = signatureCheck(deps.releaseKey), trust = trustFor("game")](QUrl base,
                               std::filesystem::path folder, Patcher::TokenSource token, int downloadsAtOnce) {
            Patcher::Options options;
            options.downloadsAtOnce = downloadsAtOnce;
            options.checkSignature = check;
            options.trust = trust;
            return std::make_unique<Patcher>(
                std::move(base), nullptr, std::move(folder), std::move(token), std::move(options));
        };
    }
    if (!deps.makeSelfUpdater) {
        deps.makeSelfUpdater = [check = signatureCheck(deps.releaseKey), trust = trustFor("launcher"),
                                   platform = deps.platform](std::filesystem::path marker, QUrl releases,
                                   std::filesystem::path launcherFolder, std::filesystem::path staging) {
            SelfUpdater::Options options;
            // The options get a bare pointer, while the factory's captured shared pointer holds
            // the platform. The factory, or another owner of the platform, must therefore outlive
            // the updaters made from it.
            options.platform = platform.get();
            options.checkSignature = check;
            options.trust = trust;
            return std::make_unique<SelfUpdater>(
                std::move(marker), std::move(releases), std::move(launcherFolder), std::move(staging), options);
        };
    }
    if (!deps.texts) {
        deps.texts = std::make_shared<AppLocalizationsEn>();
    }
    return deps;
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required,
// since _launch() calls shared_from_this(), which throws on an object no shared pointer owns.
std::shared_ptr<LauncherScreenState> LauncherScreenState::create(ScreenDependencies dependencies)
{
    return std::shared_ptr<LauncherScreenState>(new LauncherScreenState(std::move(dependencies)));
}

// deps_ is declared before texts_ and _platform and so is initialised first. The other two must
// read from deps_, not from the parameter, which has been moved from by then.
LauncherScreenState::LauncherScreenState(ScreenDependencies dependencies)
    : deps_(completed(std::move(dependencies)))
    , texts_(deps_.texts)
    , _platform(deps_.platform)
{
    // Both queues start with an already finished entry, so the first game update and the first
    // launcher update have nothing to wait for.
    _updateTail->complete();
    _launcherUpdateTail->complete();
}

// Covers an owner that dropped its pointer without calling dispose(); after an earlier call this
// does nothing. A launched operation holds a shared pointer, so destruction cannot begin while one
// is still running.
LauncherScreenState::~LauncherScreenState()
{
    dispose();
}

// Being const, this cannot load the settings and shows default ones until something else has
// loaded them. Several fields are derived or filtered here rather than copied, so that leftovers
// from another stage do not show.
ScreenSnapshot LauncherScreenState::snapshot() const
{
    ScreenSnapshot shot;
    shot.stage = _stage;
    shot.stageBeforeSettings = _stageBeforeSettings;
    shot.busy = _busy;
    shot.registering = _registering;
    shot.inviteRequired = _inviteRequired;
    shot.authFailure = _authFailure;
    shot.patchFailure = _patchFailure;
    shot.patchMissingBytes = _patchMissingBytes;
    shot.email = _emailController;
    shot.password = _passwordController;
    shot.invite = _inviteController;
    if (_manifest) {
        shot.manifestVersion = QString::fromStdString(_manifest->version);
    }
    shot.serverBehind = _serverBehind && _manifest.has_value();
    // The offer is kept in the field but shown only in the ready stage, the same condition under
    // which trigger() accepts "updateGame".
    if (_offeredVersion && _stage == Stage::ready) {
        shot.offeredVersion = QString::fromStdString(*_offeredVersion);
    }
    shot.myInvite = _invite;
    shot.accountEmail = _accountEmail;
    shot.characters = _characters;
    shot.friends = _friends;
    shot.gameData = _gameData;
    shot.world = _world;
    shot.offline = _offline;
    // There is no separate flag for a retry: it lasts exactly as long as the press id "resume"
    // stays in _pressed.
    shot.retrying = _pressed.contains(QStringLiteral("resume"));
    shot.news = _news;
    shot.bytesDone = _bytesDone;
    shot.bytesTotal = _bytesTotal;
    shot.fileNumber = _fileNumber;
    shot.fileCount = _fileCount;
    shot.latestBytes = _latestBytes;
    shot.checkingFiles = _checkingFiles;
    shot.finishing = _finishing;
    shot.estimate = _estimate;
    shot.paused = _paused && _stage == Stage::downloading;
    // Loaded by the first game update or by entering the settings, the only
    // view that shows them.
    shot.settings = _loadedSettings.value_or(LauncherSettings());
    shot.defaultGameFolder = utf8Of(_defaultGameFolder());
    shot.settingsNote = _settingsNote;
    shot.settingsNoteIsError = _settingsNoteIsError;
    shot.cannotReplace = _cannotReplace;
    shot.hasConfig = _config.has_value();
    shot.hasClient = _client != nullptr;
    shot.launcherVersion = deps_.launcherVersion;
    return shot;
}

void LauncherScreenState::shown()
{
    // _started is not cleared by dispose(), so start-up runs at most once per controller.
    if (_started || _disposed) {
        return;
    }
    _started = true;
    _shown = true;
    _launch([this] { return _resume(); });
}

void LauncherScreenState::dispose()
{
    if (_disposed) {
        return;
    }
    // Set before anything is closed, so that an operation woken by the closing can no longer
    // signal a change or launch another one.
    _disposed = true;
    _shown = false;
    if (_worldTimer) {
        _worldTimer->stop();
    }
    if (_progressTimer) {
        _progressTimer->stop();
    }
    if (_releaseTimer) {
        _releaseTimer->stop();
    }
    if (_newsClient) {
        _newsClient->close();
    }
    // The account client's connection stays open for the whole run; at the
    // end it is closed too, so that no request outlives the screen.
    if (_clientHttp) {
        _clientHttp->close();
    }
    // These lists hold bare pointers to objects owned elsewhere, so they are closed here but not
    // deleted. std::as_const keeps the loop from detaching, and so copying, a shared Qt list.
    for (Patcher* patcher : std::as_const(_openPatchers)) {
        patcher->close();
    }
    for (SelfUpdater* updater : std::as_const(_openSelfUpdaters)) {
        updater->close();
    }
}

// The result tells whether the action was accepted, not whether it succeeded, as a launched
// operation may still be running. In the combined conditions _launch() stands last, so
// short-circuiting keeps it from running when the stage does not fit.
bool LauncherScreenState::trigger(const QString& action, const QVariant& argument)
{
    const bool settingsOpen = _stage == Stage::settings && !_busy;
    if (action == QLatin1String("submit")) {
        return _stage == Stage::loggedOut && !_busy && _launch([this] { return _submit(); });
    }
    if (action == QLatin1String("toggleRegistering")) {
        if (_stage != Stage::loggedOut || _busy) {
            return false;
        }
        _toggleRegistering();
        return true;
    }
    if (action == QLatin1String("logOut")) {
        // A paused download runs nothing, so signing out cuts nothing short.
        const bool paused = _stage == Stage::downloading && _paused;
        return (_stage == Stage::ready || _stage == Stage::notYetHere || paused)
            && _launch([this] { return _logOut(); }, QStringLiteral("logOut"));
    }
    if (action == QLatin1String("resume")) {
        // The launch comes before the signal because it puts "resume" into _pressed, which the
        // snapshot reads as retrying. Signalled the other way round, the screen would still see
        // the old state.
        if (_stage != Stage::failed || !_launch([this] { return _resume(); }, QStringLiteral("resume"))) {
            return false;
        }
        update([] {}); // the button shows that it is working
        return true;
    }
    if (action == QLatin1String("pauseDownload")) {
        // Not once every byte is in: finishing up is quick and writes the
        // index.
        const bool offered = _stage == Stage::downloading && !_paused && !_finishing;
        if (offered) {
            _pause();
        }
        return offered;
    }
    if (action == QLatin1String("resumeDownload")) {
        if (_stage != Stage::downloading || !_paused) {
            return false;
        }
        // Clearing _paused first also guards against a double press: no press id is given here,
        // and a second press is refused because the download no longer counts as paused.
        update([&] { _paused = false; });
        return _launch([this] { return _update(true); });
    }
    if (action == QLatin1String("updateGame")) {
        return _stage == Stage::ready && _offeredVersion
            && _launch([this] { return _update(); }, QStringLiteral("updateGame"));
    }
    if (action == QLatin1String("play")) {
        // A newer release on offer stands in the place of Play.
        return _stage == Stage::ready && !_offeredVersion
            && _launch([this] { return _play(); }, QStringLiteral("play"));
    }
    if (action == QLatin1String("openLink")) {
        // The address is copied into the operation, since the argument is only a reference and may
        // be gone while the operation waits.
        return _launch([this, address = QUrl(argument.toString())] { return _openLink(address); });
    }
    if (action == QLatin1String("openSettings")) {
        // A paused download runs nothing, so its limit can be changed
        // before it goes on.
        const bool offered = _stage == Stage::ready || _stage == Stage::notYetHere
            || (_stage == Stage::failed && _config && _client) || (_stage == Stage::downloading && _paused);
        if (offered) {
            _openSettings();
        }
        return offered;
    }
    if (action == QLatin1String("back")) {
        if (settingsOpen) {
            _back();
        }
        // settingsOpen was worked out before _back() ran, so the answer still holds if the stage
        // has changed since.
        return settingsOpen;
    }
    if (action == QLatin1String("openGameFolder")) {
        return settingsOpen && _launch([this] { return _openGameFolder(); });
    }
    if (action == QLatin1String("changeFolder")) {
        return settingsOpen && _launch([this] { return _settingsAction([this] { return _changeFolder(); }); });
    }
    if (action == QLatin1String("useDefaultFolder")) {
        // The platform's folder rules decide whether the two paths name the same folder, rather
        // than a plain text comparison. If they do, there is nothing to switch and the action is
        // refused.
        if (!settingsOpen || platform().folderRules().same(_gameFolder(), _defaultGameFolder())) {
            return false;
        }
        LauncherSettings settings = _launcherSettings().copyWith(SettingsChange{.defaultFolder = true});
        return _launch([this, settings] { return _settingsAction([this, settings] { return _useFolder(settings); }); });
    }
    if (action == QLatin1String("setParallelDownloads")) {
        // A check box that reports no value counts as turned on.
        const bool value = argument.isValid() ? argument.toBool() : true;
        return settingsOpen && _launch([this, value] {
            return _settingsAction([this, value] { return _setParallelDownloads(value); });
        });
    }
    if (action == QLatin1String("setDownloadLimit")) {
        // MB a second; no value (the box cleared) turns the limit off. A
        // value that is no usable limit, 0 included, changes nothing and
        // says which values are.
        const bool off = !argument.isValid() || argument.toString().trimmed().isEmpty();
        bool number = false;
        const double value = off ? 0 : argument.toDouble(&number);
        // The test for off comes first because number stays false when no conversion is made. For
        // example, "abc" leaves number false and is refused with a note, "  " counts as off and
        // passes, and "5" passes if 5 is a usable limit.
        if (!off && !(number && isUsableDownloadLimit(value))) {
            if (settingsOpen) {
                _showSettingsNote(texts_->downloadLimitInvalid(), true);
            }
            return false;
        }
        const SettingsChange change
            = off ? SettingsChange{.noDownloadLimit = true} : SettingsChange{.downloadLimit = value};
        return settingsOpen && _launch([this, change] {
            return _settingsAction([this, change] { return _saveSettingsChange(change); });
        });
    }
    if (action == QLatin1String("verifyGameFiles")) {
        // The settings can be opened from several stages; checking files needs the one underneath
        // to be ready and a manifest to be known.
        return settingsOpen && _stageBeforeSettings == Stage::ready && _manifest
            && _launch([this] { return _settingsAction([this] { return _verifyGameFiles(); }); });
    }
    if (action == QLatin1String("checkForUpdates")) {
        return settingsOpen && _launch([this] { return _settingsAction([this] { return _checkForUpdates(); }); });
    }
    if (action == QLatin1String("updateNow")) {
        return _stage == Stage::launcherTooOld && !_cannotReplace
            && _launch([this] { return _updateNow(); }, QStringLiteral("updateNow"));
    }
    return false;
}

bool LauncherScreenState::_launch(std::function<QCoro::Task<void>()> operation, QString pressId)
{
    if (_disposed) {
        return false;
    }
    if (!pressId.isEmpty()) {
        if (_pressed.contains(pressId)) {
            return false;
        }
        // Recorded before the operation starts, because a QCoro task runs at once up to its first
        // wait and may even finish inside this call. Inserted later, the id would miss its removal
        // in _guarded() and block that control for good.
        _pressed.insert(pressId);
    }
    _guarded(shared_from_this(), std::move(operation), std::move(pressId));
    return true;
}

// Static, with everything passed by value, so that self and the operation live in the coroutine's
// frame. The operation's lambda captures a bare this and perhaps arguments, and both must remain
// valid across each wait.
QCoro::Task<void> LauncherScreenState::_guarded(
    std::shared_ptr<LauncherScreenState> self, std::function<QCoro::Task<void>()> operation, QString pressId)
{
    try {
        QCoro::Task<void> running = operation();
        co_await std::move(running);
    } catch (...) {
        // Each operation turns the failures it knows into a stage or a note;
        // anything left is dropped here so it never reaches the event loop.
    }
    // Reached after success and failure alike, since the catch above lets nothing through;
    // otherwise a failed run would leave its control refused. Only "resume" needs another signal,
    // as it is the one id the snapshot shows.
    if (!pressId.isEmpty()) {
        self->_pressed.remove(pressId);
        if (self->_shown && pressId == QLatin1String("resume")) {
            self->update([] {});
        }
    }
}

std::filesystem::path LauncherScreenState::_home() const
{
    return platform().home();
}

std::filesystem::path LauncherScreenState::_launcherFolder() const
{
    return platform().launcherFolder();
}

std::filesystem::path LauncherScreenState::_settingsFile() const
{
    return _home() / "settings.json";
}

// Reads the file on first use and answers from memory afterwards. The reference points at the
// stored value itself, so a caller that needs the settings unchanged across a wait should take a
// copy, as "useDefaultFolder" does.
const LauncherSettings& LauncherScreenState::_launcherSettings()
{
    if (!_loadedSettings) {
        _loadedSettings = LauncherSettings::load(_settingsFile());
    }
    return *_loadedSettings;
}

std::filesystem::path LauncherScreenState::_defaultGameFolder() const
{
    return _home() / "Game";
}

// Not const, unlike _defaultGameFolder(), because asking for the folder may load the settings
// first.
std::filesystem::path LauncherScreenState::_gameFolder()
{
    return _launcherSettings().folderOr(_defaultGameFolder());
}

// With the default function this only asks Qt's event loop to exit, so the call returns and the
// code after it still runs.
void LauncherScreenState::_endProcess(int exitCode)
{
    deps_.endProcess(exitCode);
}

} // namespace quenrith
