// The launcher's own update: at start-up, from the settings and from the
// "Update now" button.

#include "flow/launcher_screen_state.h"

#include "self_update/self_updater.h"

namespace quenrith {

QCoro::Task<bool> LauncherScreenState::_updateLauncher(LauncherConfig config, bool isAsked)
{
    // One launcher update at a time: start-up's check (from "Try again") and
    // "Check for updates" can be asked for together, and two runs would feed
    // one staging folder and one progress line and install a mix of both. A
    // later request waits for the one before it and then checks afresh, so
    // that each keeps its own rules (start-up skips a version tried before,
    // the player's own check does not).
    const Turn turn(_launcherUpdateTail);
    co_await turn.previous->done();
    if (_launcherReplaced) {
        co_return false; // the new launcher is starting: this one goes no further
    }
    QCoro::Task<bool> checking = _updateLauncherOnce(std::move(config), isAsked);
    co_return co_await std::move(checking);
}

QCoro::Task<bool> LauncherScreenState::_updateLauncherOnce(LauncherConfig config, bool isAsked)
{
    std::unique_ptr<SelfUpdater> updater = _selfUpdater(config);
    updater->shareSpeedLimit(_downloadLimitNow());
    _openSelfUpdaters.append(updater.get());
    if (_disposed) {
        updater->close();
    }
    _cannotReplace = false;
    UpdateNeed need = UpdateNeed::none;

    bool answer = true;
    bool failed = false;
    try {
        if (!isAsked) {
            QCoro::Task<void> cleaning = updater->cleanUp();
            co_await std::move(cleaning);
        }
        QCoro::Task<LauncherRelease> fetching = updater->latest();
        const LauncherRelease release = co_await std::move(fetching);
        need = updateNeed(release, LauncherVersion::parse(deps_.launcherVersion));

        if (need == UpdateNeed::none) {
            answer = true;
        } else {
            bool skip = false;
            if (!isAsked) {
                // The launcher does not try one version a second time by itself.
                QCoro::Task<bool> asking = updater->hasTried(release.version);
                skip = co_await std::move(asking);
            }
            if (!skip) {
                QCoro::Task<bool> asking = updater->canReplace();
                if (!co_await std::move(asking)) {
                    _cannotReplace = true;
                    skip = true;
                }
            }
            if (skip) {
                answer = _afterFailedUpdate(need);
            } else {
                _startProgress(std::nullopt);
                update([&] { _stage = Stage::updatingLauncher; });
                auto repaintClock = std::make_shared<QElapsedTimer>();
                repaintClock->start();
                QCoro::Task<Manifest> downloading = updater->download(
                    release.version, [this] { _onChecking(); },
                    [this](int number, int count) { _onFile(number, count); },
                    [this, repaintClock](
                        std::int64_t done, std::int64_t total) { _onProgress(repaintClock, done, total); });
                const Manifest manifest = co_await std::move(downloading);
                _finishProgress();
                QCoro::Task<void> installing = updater->install(manifest);
                co_await std::move(installing);
                QCoro::Task<void> restarting = updater->restart();
                co_await std::move(restarting);
                _launcherReplaced = true;
                _endProcess(0);
                // The new launcher runs: this one goes no further.
                answer = false;
            }
        }
    } catch (...) {
        // Recoverable failures, and also a release record of the wrong shape:
        // a failed check must never keep the launcher from starting.
        failed = true;
    }
    if (failed) {
        answer = _afterFailedUpdate(need);
    }

    _stopProgress();
    updater->close();
    _openSelfUpdaters.removeOne(updater.get());
    co_return answer;
}

bool LauncherScreenState::_afterFailedUpdate(UpdateNeed need)
{
    if (need != UpdateNeed::required) {
        return true; // carry on with the version that runs
    }
    update([&] { _stage = Stage::launcherTooOld; });
    return false;
}

std::unique_ptr<SelfUpdater> LauncherScreenState::_selfUpdater(LauncherConfig config)
{
    return deps_.makeSelfUpdater(
        _home() / "launcher_update.txt", config.launcherReleases(), _launcherFolder(), _home() / "LauncherUpdate");
}

QCoro::Task<void> LauncherScreenState::_updateNow()
{
    QCoro::Task<bool> launcherCheck = _updateLauncher(*_config, true);
    if (co_await std::move(launcherCheck)) {
        QCoro::Task<void> startUp = _resume();
        co_await std::move(startUp);
    }
}

} // namespace quenrith
