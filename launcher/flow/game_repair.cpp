// "Verify game files": every file of the installed release hashed, and what
// differs or is missing fetched again.

#include "flow/launcher_screen_state.h"

#include "patch/patch_failure_text.h"

#include <QTime>

namespace quenrith {

QCoro::Task<void> LauncherScreenState::_verifyGameFiles()
{
    // Never beside an update: both would write the same folder.
    const Turn turn(_updateTail);
    co_await turn.previous->done();
    if (!_manifest || _disposed) {
        co_return;
    }
    _showSettingsNote(texts_->verifyingGameFiles(), false);

    // The installed release, not the newest: a repair puts back what was
    // installed and leaves updating to the update.
    const Manifest manifest = *_manifest;
    const auto fileCount = static_cast<std::int64_t>(manifest.files.size());
    std::unique_ptr<Patcher> patcher;
    std::optional<QString> failure;
    std::int64_t repaired = 0;
    try {
        patcher = _openGamePatcher();
        QCoro::Task<UpdatePlan> planning = patcher->plan(manifest, Patcher::FileCheck::hashEverything);
        UpdatePlan plan = co_await std::move(planning);
        repaired = static_cast<std::int64_t>(plan.changed.size());
        if (!plan.isUpToDate()) {
            QCoro::Task<void> applying = patcher->apply(
                std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {});
            co_await std::move(applying);
        } else {
            // apply clears what unfinished downloads left; with nothing to
            // fetch, it is done here.
            QCoro::Task<void> tidying = Patcher::removeLeftovers(patcher->folder, manifest.files);
            co_await std::move(tidying);
        }
    } catch (const PatchException& thrown) {
        failure = patchFailureText(*texts_, thrown);
    } catch (...) {
        failure = patchFailureText(*texts_, PatchFailure::unavailable);
    }
    _closeGamePatcher(patcher.get());
    if (failure) {
        _showSettingsNote(*failure, true);
    } else {
        // With the time of the check, so a second check that finds the
        // same is seen to have run.
        const QString outcome = repaired == 0 ? texts_->allFilesIntact(fileCount) : texts_->filesRepaired(repaired);
        _showSettingsNote(
            outcome + QLatin1Char(' ') + texts_->checkedAt(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
            false);
    }
}

} // namespace quenrith
