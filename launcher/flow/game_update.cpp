// The game update, the download progress shown meanwhile, and Play.

#include "flow/launcher_screen_state.h"

#include "platform/launcher_platform.h"
#include "platform/path_text.h"

#include <system_error>

namespace quenrith {

namespace {

// Ends a game update that a sign-out has overtaken.
struct OvertakenBySignOut { };

} // namespace

QCoro::Task<void> LauncherScreenState::_update(bool continuing)
{
    // Updates queue up behind each other: a second "Try again", a new game
    // folder or a damaged executable found while one update runs must never
    // let two patchers work on one folder at once.
    // A pause pressed from here on ends this update too, also while it
    // still waits for its turn.
    const std::uint64_t pauses = _pauses;
    const Turn turn(_updateTail);
    co_await turn.previous->done();
    QCoro::Task<void> updating = _updateOnce(continuing, pauses);
    co_await std::move(updating);
}

QCoro::Task<void> LauncherScreenState::_updateOnce(bool continuing, std::uint64_t pauses)
{
    // A sign-out wins over the update: one pressed before the update began
    // keeps it from beginning, one pressed since ends it without a stage of
    // its own, so that "Ready to play" never shows for a signed-out player.
    // A pause ends it likewise, leaving the paused download on screen.
    const std::uint64_t signOuts = _signOuts;
    const auto overtaken
        = [this, signOuts, pauses] { return _signedOut || _signOuts != signOuts || _pauses != pauses; };
    if (overtaken()) {
        co_return;
    }
    // A paused download goes on from the progress shown; anything else
    // starts with the check.
    continuing = continuing && _stage == Stage::downloading;
    update([&] {
        if (!continuing) {
            _stage = Stage::checking;
        }
        _paused = false;
        _patchFailure.reset();
        _authFailure.reset();
    });

    std::unique_ptr<Patcher> patcher;
    try {
        patcher = _openGamePatcher();

        QCoro::Task<ReleaseToUse> fetching = _latestOrInstalled(patcher.get());
        const ReleaseToUse release = co_await std::move(fetching);
        const Manifest& manifest = release.manifest;
        QCoro::Task<UpdatePlan> planning = patcher->plan(manifest);
        UpdatePlan plan = co_await std::move(planning);

        if (overtaken()) {
            throw OvertakenBySignOut();
        }
        if (!plan.isUpToDate()) {
            _startProgress(continuing ? std::optional<UpdatePlan::Size>(plan.size()) : std::nullopt);
            update([&] { _stage = Stage::downloading; });
            auto repaintClock = std::make_shared<QElapsedTimer>();
            repaintClock->start();
            QCoro::Task<void> applying = patcher->apply(
                std::move(plan), [this] { _onChecking(); }, [this](int number, int count) { _onFile(number, count); },
                [this, repaintClock](
                    std::int64_t done, std::int64_t total) { _onProgress(repaintClock, done, total); });
            co_await std::move(applying);
            _finishProgress();
        } else {
            // Nothing to fetch: the partial files of an unfinished download
            // (of a release since withdrawn, or of files that came right
            // another way) are of no use any more.
            QCoro::Task<void> tidying = Patcher::removeLeftovers(patcher->folder, manifest.files);
            co_await std::move(tidying);
        }

        QCoro::Task<AccountData> loading = _account();
        AccountData account = co_await std::move(loading);
        if (overtaken()) {
            throw OvertakenBySignOut();
        }

        update([&] {
            _manifest = manifest;
            _serverBehind = release.serverBehind;
            _offeredVersion.reset();
            _invite = std::move(account.invite);
            _accountEmail = std::move(account.email);
            _characters = std::move(account.characters);
            if (account.gameData) {
                _gameData = std::move(account.gameData);
            }
            _stage = Stage::ready;
        });

        _launch([this] { return _refreshFriends(); });
    } catch (const OvertakenBySignOut&) {
        // The sign-out sets the stage.
    } catch (const PatchException& failure) {
        if (!overtaken()) {
            _fail(failure);
        }
    } catch (const AuthException& failure) {
        if (!overtaken()) {
            _fail(failure.failure);
        }
    } catch (...) {
        // Recoverable failures, and also a data error (a manifest of the
        // wrong shape) or any other surprise: the update must end in a stage
        // the player can leave, never stay in checking or downloading.
        if (!overtaken()) {
            _fail(PatchFailure::unavailable);
        }
    }

    _stopProgress();
    _closeGamePatcher(patcher.get());
}

QCoro::Task<LauncherScreenState::ReleaseToUse> LauncherScreenState::_latestOrInstalled(Patcher* patcher)
{
    try {
        QCoro::Task<Manifest> fetching = patcher->latest();
        Manifest manifest = co_await std::move(fetching);
        co_return ReleaseToUse{std::move(manifest), false};
    } catch (const PatchException& refused) {
        if (refused.failure != PatchFailure::olderRelease) {
            throw;
        }
    }
    // The server offers an older release than the installed one: that one is
    // refused as before, and the installed game stays, checked and playable.
    // Without the installed release's manifest, the refusal is what shows.
    try {
        QCoro::Task<Manifest> fetching = patcher->installed();
        Manifest manifest = co_await std::move(fetching);
        co_return ReleaseToUse{std::move(manifest), true};
    } catch (const RecoverableError&) {
        // Gone from the server, or unreachable: told as the refusal.
    }
    throw PatchException(PatchFailure::olderRelease);
}

std::unique_ptr<Patcher> LauncherScreenState::_openGamePatcher()
{
    AuthClient* client = _client.get();
    const int downloadsAtOnce = _launcherSettings().parallelDownloads() ? 6 : 1;
    std::unique_ptr<Patcher> patcher = deps_.makePatcher(
        _config->gameReleases(), _gameFolder(), [client] { return client->currentToken(); }, downloadsAtOnce);
    patcher->client->shareSpeedLimit(_downloadLimitNow());
    _openPatchers.append(patcher.get());
    if (_disposed) {
        patcher->close();
    }
    return patcher;
}

std::shared_ptr<SpeedLimit> LauncherScreenState::_downloadLimitNow()
{
    const std::optional<std::int64_t> rate = _launcherSettings().downloadLimitBytes();
    // Set only when it changes: a new rate starts from an empty bucket, which
    // would hold back the downloads already running.
    if (_downloadLimit->rate() != rate) {
        _downloadLimit->setRate(rate);
    }
    return _downloadLimit;
}

void LauncherScreenState::_closeGamePatcher(Patcher* patcher)
{
    if (patcher) {
        patcher->close();
        _openPatchers.removeOne(patcher);
    }
}

void LauncherScreenState::_startProgress(std::optional<UpdatePlan::Size> continued)
{
    if (continued) {
        // What the paused download had done and the new plan no longer
        // holds (the files finished before the pause) stays counted, so the
        // bar goes on from where it stood.
        _bytesBase = std::max<std::int64_t>(0, _bytesTotal - continued->bytes);
        _fileBase = std::max<std::int64_t>(0, _fileCount - continued->files);
    } else {
        _bytesBase = 0;
        _fileBase = 0;
        _bytesDone = 0;
        _bytesTotal = 0;
        _fileNumber = 0;
        _fileCount = 0;
        _latestBytes = 0;
    }
    _checkingFiles = false;
    _finishing = false;
    _estimate = SpeedEstimate();

    _speed.reset();
    _downloadClock = Stopwatch();
    _downloadClock.start();
    _speed.add(_latestBytes, std::chrono::microseconds(0));

    _progressTimer = std::make_unique<QTimer>();
    _progressTimer->setInterval(deps_.timing.progressTick);
    QObject::connect(_progressTimer.get(), &QTimer::timeout, this, [this] {
        if (!_shown || _checkingFiles) {
            return;
        }
        _speed.add(_latestBytes, _downloadClock.elapsed());
        update([&] { _estimate = _speed.estimate(_bytesTotal); });
    });
    _progressTimer->start();
}

void LauncherScreenState::_stopProgress()
{
    _progressTimer.reset();
    _downloadClock.stop();
}

void LauncherScreenState::_finishProgress()
{
    _stopProgress();
    update([&] { _finishing = true; });
}

void LauncherScreenState::_resumeAfterChecking()
{
    if (_checkingFiles) {
        _checkingFiles = false;
        _downloadClock.start();
    }
}

void LauncherScreenState::_onChecking()
{
    _checkingFiles = true;
    _downloadClock.stop();
    if (_latestBytes >= _bytesTotal && _shown) {
        update([] {}); // the status now reads "Checking files"
    }
}

void LauncherScreenState::_onFile(int number, int count)
{
    _resumeAfterChecking();
    update([&] {
        _fileNumber = _fileBase + number;
        _fileCount = _fileBase + count;
    });
}

void LauncherScreenState::_onProgress(
    std::shared_ptr<QElapsedTimer> repaintClock, std::int64_t done, std::int64_t total)
{
    done += _bytesBase;
    total += _bytesBase;
    if (done != _latestBytes) {
        _resumeAfterChecking();
    }
    // The first real size of a download, or bytes given back because a
    // download started again: the speed is measured afresh.
    if ((_bytesTotal == 0 && total > 0) || done < _latestBytes) {
        _speed.reset();
        _speed.add(done, _downloadClock.elapsed());
    }
    _latestBytes = done;
    _bytesTotal = total;
    const bool due = repaintClock->elapsed() >= deps_.timing.repaintThrottle.count();
    if (due || done == total || done < _bytesDone) {
        repaintClock->restart();
        update([&] { _bytesDone = done; });
    }
}

void LauncherScreenState::_pause()
{
    // Closing the patcher ends every transfer at once; the partial files
    // stay, and the download goes on from them when it is resumed.
    ++_pauses;
    _stopProgress();
    for (Patcher* patcher : std::as_const(_openPatchers)) {
        patcher->close();
    }
    update([&] {
        _paused = true;
        _checkingFiles = false;
        _estimate = SpeedEstimate();
    });
}

void LauncherScreenState::_watchReleases()
{
    if (_releaseTimer) {
        return;
    }
    _releaseTimer = std::make_unique<QTimer>();
    _releaseTimer->setInterval(deps_.timing.releaseCheck);
    QObject::connect(_releaseTimer.get(), &QTimer::timeout, this, [this] {
        // Only over a ready game that nothing else is working on.
        if (_stage == Stage::ready && !_busy && !_offeredVersion && _pressed.isEmpty()) {
            _launch([this] { return _lookQuietly(); });
        }
    });
    _releaseTimer->start();
}

QCoro::Task<void> LauncherScreenState::_lookQuietly()
{
    QCoro::Task<bool> looking = _lookForNewerRelease();
    co_await std::move(looking);
}

QCoro::Task<bool> LauncherScreenState::_lookForNewerRelease()
{
    if (!_manifest || !_config || !_client || _disposed) {
        co_return false;
    }
    const std::string installed = _manifest->version;
    std::optional<std::string> newer;
    std::unique_ptr<Patcher> patcher;
    try {
        patcher = _openGamePatcher();
        // One small request; the manifest only when it names another release.
        QCoro::Task<std::string> asking = patcher->latestVersion();
        const std::string named = co_await std::move(asking);
        if (named != installed) {
            // Checked as an update checks it: an older or unsigned one is
            // refused, and refused quietly.
            QCoro::Task<Manifest> fetching = patcher->latest();
            const Manifest newest = co_await std::move(fetching);
            if (newest.version != installed) {
                newer = newest.version;
            }
        }
    } catch (...) {
        // A failed look changes nothing: the game stays ready to play.
    }
    _closeGamePatcher(patcher.get());
    const bool offer = newer && _shown && _stage == Stage::ready && _manifest && _manifest->version == installed;
    if (offer) {
        update([&] { _offeredVersion = newer; });
    }
    co_return offer;
}

QCoro::Task<void> LauncherScreenState::_play()
{
    // A newer release published since the game became ready is offered
    // instead of starting the old one.
    QCoro::Task<bool> looking = _lookForNewerRelease();
    if (co_await std::move(looking)) {
        co_return;
    }
    if (_stage != Stage::ready) {
        co_return;
    }
    QString session;
    try {
        QCoro::Task<QString> asking = _client->gameSession();
        session = co_await std::move(asking);
    } catch (const AuthException& failure) {
        _fail(failure.failure);
        co_return;
    } catch (const std::exception&) {
        // Not a failure the client reports; shown like an unreachable server.
        _fail(AuthFailure::unavailable);
        co_return;
    }

    // The player may have signed out or left while the session was asked
    // for: then there is no game to start any more.
    if (_stage != Stage::ready || !_manifest) {
        co_return;
    }

    const Manifest manifest = *_manifest;
    const std::filesystem::path folder = _gameFolder();
    std::filesystem::path executable;
    bool intact = false;
    try {
        executable = manifest.executableIn(folder);
        QCoro::Task<bool> checking = Patcher::isExecutableIntact(manifest, folder);
        intact = co_await std::move(checking);
    } catch (const PatchException& failure) {
        _fail(failure.failure);
        co_return;
    } catch (const std::exception&) {
        // A file that can't be read while it is hashed, for example.
        _fail(PatchFailure::unavailable);
        co_return;
    }

    if (!intact) {
        // A file in use can't be removed: the update then finds it damaged
        // and replaces it, or fails and says so.
        std::error_code ignored;
        std::filesystem::remove(executable, ignored);
        QCoro::Task<void> repairing = _update();
        co_await std::move(repairing);
        co_return;
    }

    DetachedStart start;
    start.program = qtTextOf(executable);
    start.workingFolder = folder;
    start.addedEnvironment = {
        {QStringLiteral("QUENRITH_SESSION"), session},
        {QStringLiteral("QUENRITH_API_URL"), _config->baseUrl.toString()},
    };
    bool started = false;
    try {
        platform().startDetached(start);
        started = true;
    } catch (const std::exception&) {
        // The update checks the installed files again; no message is shown.
    }
    if (!started) {
        QCoro::Task<void> repairing = _update();
        co_await std::move(repairing);
        co_return;
    }
    _endProcess(0);
}

} // namespace quenrith
