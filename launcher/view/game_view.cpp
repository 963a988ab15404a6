#include "patch/download_speed.h"
#include "view/views.h"

#include <algorithm>

namespace quenrith::view {

namespace {

Action onlyIf(bool enabled, const QString& id)
{
    return enabled ? Action{id} : Action{};
}

Note downloadingNote(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    const std::int64_t done = megabytes(state.bytesDone);
    const std::int64_t total = megabytes(state.bytesTotal);
    return Note{state.paused ? texts.pausedAt(done, total) : texts.downloading(done, total), ColourRole::secondary};
}

QString heading(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    if (state.stage == Stage::ready) {
        return state.offeredVersion ? texts.updateAvailableTitle() : texts.readyToPlay();
    }
    return state.paused ? texts.downloadPausedTitle() : texts.gettingTheGameReady();
}

TextLine smallLine(QString text)
{
    return TextLine{.text = std::move(text), .colour = ColourRole::secondary, .size = 14};
}

} // namespace

std::int64_t megabytes(std::int64_t bytes)
{
    // In integers: a double would misround counts beyond 2^53.
    constexpr std::int64_t million = 1'000'000;
    const std::int64_t whole = bytes / million;
    const std::int64_t rest = bytes % million;
    if (rest >= million / 2) {
        return whole + 1;
    }
    if (rest <= -million / 2) {
        return whole - 1;
    }
    return whole;
}

ProgressLine _progressLine(const ScreenSnapshot& state, const AppLocalizations& texts, bool show)
{
    if (!show || state.bytesTotal <= 0) {
        return ProgressLine{};
    }
    ProgressLine line;
    if (state.paused) {
        // The heading and the note say it; the line keeps the counts.
    } else if (state.finishing) {
        line.right = texts.finishingUp();
    } else if (state.checkingFiles && state.latestBytes >= state.bytesTotal) {
        line.right = texts.checkingFiles();
    } else {
        line.right = describeRate(texts, state.estimate);
    }
    if (state.fileCount >= 1) {
        line.left = texts.downloadFiles(state.fileNumber, state.fileCount);
    }
    // The total can move under a shown count (a delta given up for the whole
    // file, a restarted download); the bar takes 0 to 1 only.
    line.fraction = std::clamp(static_cast<double>(state.bytesDone) / static_cast<double>(state.bytesTotal), 0.0, 1.0);
    return line;
}

QList<Block> _gameView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    const bool ready = state.stage == Stage::ready;
    QList<Block> blocks;
    blocks.append(Heading{heading(state, texts)});
    if (ready) {
        if (state.offeredVersion) {
            blocks.append(Note{texts.updateOffered(*state.offeredVersion), ColourRole::goodNews});
        } else {
            blocks.append(Note{texts.ready(state.manifestVersion.value_or(QString())), ColourRole::goodNews});
        }
        if (state.serverBehind) {
            blocks.append(Note{texts.serverBehindNote(), ColourRole::secondary});
        }
    } else {
        const bool downloading = state.stage == Stage::downloading;
        blocks.append(downloading ? downloadingNote(state, texts) : Note{texts.checkingForUpdates()});
        blocks.append(_progressLine(state, texts, downloading));
        if (downloading) {
            // Once every byte is in, the little left is not worth a pause.
            // Paused, going on is the one thing to do here: a button.
            if (state.paused) {
                blocks.append(SecondaryButton{texts.resumeDownload(), Action{action::resumeDownload}});
            } else {
                blocks.append(QuietLink{texts.pauseDownload(), onlyIf(!state.finishing, action::pauseDownload)});
            }
        }
    }
    // A newer release found while the game was ready is taken before the
    // game starts again.
    if (ready && state.offeredVersion) {
        blocks.append(MainButton{texts.updateGame(), onlyIf(!state.busy, action::updateGame)});
    } else {
        blocks.append(MainButton{texts.play(), onlyIf(ready && !state.busy, action::play)});
    }
    if (ready && state.myInvite) {
        blocks.append(smallLine(texts.yourInviteCode()));
        blocks.append(CopyLine{state.myInvite->code, texts.copyInviteCode(), texts.copied()});
        blocks.append(smallLine(texts.invitesLeft(state.myInvite->usesLeft)));
    }
    if (ready && state.accountEmail) {
        blocks.append(smallLine(texts.loggedInAs(*state.accountEmail)));
    }
    blocks.append(QuietLink{texts.settings(), onlyIf(ready || state.paused, action::openSettings)});
    // A paused download runs nothing that a sign-out would cut short.
    blocks.append(QuietLink{texts.logOut(), onlyIf(ready || state.paused, action::logOut)});
    return blocks;
}

QList<Block> _launcherUpdateView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    return {
        Heading{texts.updatingLauncherTitle()},
        downloadingNote(state, texts),
        _progressLine(state, texts, true),
        Note{texts.updatingLauncherNote()},
    };
}

} // namespace quenrith::view
