/*
 * Builds the settings screen from the snapshot: the game folder, the repair link, the download
 * options, the last action's note and the versions. Controls get their action through one helper
 * that withholds it while the launcher is busy, so they stay in place but disabled. The way back
 * is built separately, for it is kept outside the scrolling blocks.
 */
#include "platform/win_path.h"
#include "view/views.h"

namespace quenrith::view {

QList<Block> _settingsView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    // Nothing here may start while a settings action runs, Back included.
    const auto control = [&state](const QString& id) { return state.busy ? Action{} : Action{id}; };
    const std::string current = state.settings.gameFolder().value_or(state.defaultGameFolder);

    QList<Block> blocks;
    blocks.append(Heading{texts.settings()});
    blocks.append(TextLine{.text = texts.gameFolder(), .colour = ColourRole::secondary, .size = 14});
    blocks.append(TextLine{
        .text = QString::fromStdString(current), .colour = ColourRole::primary, .size = 15, .selectable = true});
    blocks.append(SecondaryButton{texts.changeFolder(), control(action::changeFolder)});
    // Offered only when the folder in use differs from the default; with no folder chosen the two
    // are the same and the link is left out.
    if (!win_path::equals(current, state.defaultGameFolder)) {
        blocks.append(QuietLink{texts.useDefaultFolder(), control(action::useDefaultFolder)});
    }
    blocks.append(QuietLink{texts.openGameFolder(), control(action::openGameFolder)});
    // A repair puts back the installed release, so there must be one.
    const bool installed = state.stageBeforeSettings == Stage::ready && state.manifestVersion.has_value();
    // Disabled, not left out, when nothing is installed: a known version isn't enough, the stage
    // before settings must have been ready too.
    blocks.append(QuietLink{texts.verifyGameFiles(), installed ? control(action::verifyGameFiles) : Action{}});
    blocks.append(CheckBoxRow{.checked = state.settings.parallelDownloads(),
        .title = texts.parallelDownloadsTitle(),
        .explanation = texts.parallelDownloadsExplanation(),
        .action = control(action::setParallelDownloads)});
    const std::optional<double>& limit = state.settings.downloadLimit();
    // Without a limit the box is clear, but the field still holds the default, so checking the box
    // has a number to send. The 'g' format drops trailing zeros: 2.5 shows as "2.5" and 10 as
    // "10".
    blocks.append(NumberCheckBoxRow{.checked = limit.has_value(),
        .title = texts.downloadLimitTitle(),
        .explanation = texts.downloadLimitExplanation(),
        .value = QString::number(limit.value_or(defaultDownloadLimit), 'g', 8),
        .unit = texts.downloadLimitUnit(),
        .action = control(action::setDownloadLimit)});
    if (state.settingsNote) {
        blocks.append(Note{*state.settingsNote, state.settingsNoteIsError ? ColourRole::error : ColourRole::goodNews});
    }
    blocks.append(SecondaryButton{texts.checkForUpdates(), control(action::checkForUpdates)});
    // A paused download has left the folder between releases.
    const QString game = state.stageBeforeSettings == Stage::downloading
        ? texts.downloadPaused()
        : state.manifestVersion.value_or(texts.notInstalled());
    blocks.append(TextLine{
        .text = texts.settingsVersions(state.launcherVersion, game), .colour = ColourRole::secondary, .size = 14});
    return blocks;
}

MainButton _settingsBack(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    return MainButton{texts.back(), state.busy ? Action{} : Action{action::back}};
}

} // namespace quenrith::view
