// The settings: entering and leaving them, and the actions of their controls.

#include "flow/launcher_screen_state.h"

#include "platform/launcher_platform.h"
#include "platform/path_text.h"
#include "settings/game_folder_check.h"

#include <exception>

namespace quenrith {

void LauncherScreenState::_openSettings()
{
    _launcherSettings(); // the view shows them
    update([&] {
        _settingsNote.reset();
        _stageBeforeSettings = _stage;
        _stage = Stage::settings;
    });
}

void LauncherScreenState::_back()
{
    update([&] { _stage = _stageBeforeSettings; });
}

QCoro::Task<void> LauncherScreenState::_settingsAction(std::function<QCoro::Task<void>()> action)
{
    if (_busy) {
        co_return;
    }
    update([&] { _busy = true; });
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (_shown) {
        update([&] { _busy = false; });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void LauncherScreenState::_showSettingsNote(QString text, bool isError)
{
    if (_shown) {
        update([&] {
            _settingsNote = std::move(text);
            _settingsNoteIsError = isError;
        });
    }
}

QCoro::Task<void> LauncherScreenState::_setParallelDownloads(bool value)
{
    QCoro::Task<void> saving = _saveSettingsChange(SettingsChange{.parallelDownloads = value});
    co_await std::move(saving);
}

QCoro::Task<void> LauncherScreenState::_saveSettingsChange(SettingsChange change)
{
    const LauncherSettings settings = _launcherSettings().copyWith(change);
    try {
        QCoro::Task<void> saving = settings.save(_settingsFile());
        co_await std::move(saving);
    } catch (const std::exception&) {
        // A file-system error, or anything else that kept the file from
        // being written: the settings in effect stay.
        _showSettingsNote(texts_->settingSaveFailed(), true);
        co_return;
    }
    if (!_shown) {
        co_return;
    }
    update([&] {
        _loadedSettings = settings;
        _settingsNote.reset();
    });
    // Every download running, the game's and the launcher's own, goes on
    // under the new limit.
    _downloadLimitNow();
}

QCoro::Task<void> LauncherScreenState::_openGameFolder()
{
    const std::filesystem::path folder = _gameFolder();
    if (!isUsablePath(utf8Of(folder))) {
        _showSettingsNote(texts_->folderOpenFailed(), true);
        co_return;
    }
    try {
        std::filesystem::create_directories(folder);
    } catch (const std::exception&) {
        _showSettingsNote(texts_->folderOpenFailed(), true);
        co_return;
    }
    try {
        platform().openFolder(folder);
    } catch (const std::exception&) {
        // The folder is there and fine; only nothing could show it.
        _showSettingsNote(texts_->fileManagerMissing(), true);
    }
}

QCoro::Task<void> LauncherScreenState::_useFolder(LauncherSettings settings)
{
    try {
        QCoro::Task<void> saving = settings.save(_settingsFile());
        co_await std::move(saving);
    } catch (const std::exception&) {
        _showSettingsNote(texts_->folderNotWritable(), true);
        co_return;
    }
    const std::filesystem::path left = _gameFolder();
    _loadedSettings = settings;
    // The release installed there was the old folder's: the new one's is
    // known once its update is done.
    _manifest.reset();
    // The game in the folder used before stays there, but not the partial
    // files of a download that will never go on.
    QCoro::Task<void> tidying = _tidyFolderLeft(left);
    co_await std::move(tidying);
    QCoro::Task<void> gameUpdate = _update();
    co_await std::move(gameUpdate);
}

QCoro::Task<void> LauncherScreenState::_tidyFolderLeft(std::filesystem::path folder)
{
    // A paused or failed update may still be winding down in it.
    const Turn turn(_updateTail);
    co_await turn.previous->done();
    QCoro::Task<void> tidying = Patcher::removeLeftovers(std::move(folder), {});
    co_await std::move(tidying);
}

QCoro::Task<void> LauncherScreenState::_changeFolder()
{
    const std::filesystem::path current = _gameFolder();
    const FolderRules rules = platform().folderRules();
    std::optional<FolderProblem> problem;
    std::filesystem::path chosen;
    try {
        QCoro::Task<std::optional<std::filesystem::path>> picking
            = platform().pickFolder(current, QStringLiteral("Use this folder"));
        const std::optional<std::filesystem::path> picked = co_await std::move(picking);
        if (!picked) {
            co_return;
        }
        chosen = rules.normalised(*picked);
        if (rules.same(chosen, rules.normalised(current))) {
            _showSettingsNote(texts_->folderAlreadyCurrent(), false);
            co_return;
        }
        std::shared_ptr<const LauncherPlatform> owner = _platform;
        ProtectFolder protect
            = [owner](std::filesystem::path folder) { return owner->protectForCurrentUser(std::move(folder)); };
        QCoro::Task<std::optional<FolderProblem>> checking
            = checkGameFolder(chosen, _defaultGameFolder(), _home(), _launcherFolder(), protect, rules);
        problem = co_await std::move(checking);
    } catch (const std::exception&) {
        // A picker or a folder protection that failed outright: the folder
        // can't be used, and the player is told so.
        problem = FolderProblem::notWritable;
    }

    if (!problem) {
        QCoro::Task<void> taking
            = _useFolder(_launcherSettings().copyWith(SettingsChange{.gameFolder = utf8Of(chosen)}));
        co_await std::move(taking);
        co_return;
    }
    switch (*problem) {
    case FolderProblem::notEmpty:
        _showSettingsNote(texts_->folderNotEmpty(), true);
        break;
    case FolderProblem::insideLauncher:
        _showSettingsNote(texts_->folderInsideLauncher(), true);
        break;
    case FolderProblem::notWritable:
        _showSettingsNote(texts_->folderNotWritable(), true);
        break;
    case FolderProblem::unsupported:
        _showSettingsNote(texts_->folderUnsupported(), true);
        break;
    }
}

QCoro::Task<void> LauncherScreenState::_checkForUpdates()
{
    QCoro::Task<bool> launcherCheck = _updateLauncher(*_config, true);
    if (co_await std::move(launcherCheck)) {
        QCoro::Task<void> gameUpdate = _update();
        co_await std::move(gameUpdate);
    }
}

} // namespace quenrith
