/*
 * Composes the full screen model from one snapshot. stageView turns the stage into a view kind
 * with its blocks, and build sets that into the page frame and adds the panels, the world line and
 * the news, which are asked for whatever the stage. Nothing is stored between calls.
 */
#include "view/build.h"

#include "view/panels.h"
#include "view/views.h"

namespace quenrith::view {

namespace {

// The defaults let a stage give just its kind and blocks; the settings stage alone fills pinned
// and escape.
struct StageView {
    ViewKind kind = ViewKind::game;
    QList<Block> blocks;
    QList<Block> pinned{};
    Action escape{};
};

StageView stageView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    switch (state.stage) {
    case Stage::loggedOut:
        return {ViewKind::loginForm, _loginForm(state, texts)};
    case Stage::resuming:
    case Stage::checking:
    case Stage::downloading:
    case Stage::ready:
        return {ViewKind::game, _gameView(state, texts)};
    case Stage::failed:
        return {ViewKind::failed, _failedView(state, texts)};
    case Stage::settings: {
        // Made once and used twice, so the escape action cannot differ from that of the pinned
        // button.
        const MainButton back = _settingsBack(state, texts);
        return {ViewKind::settings, _settingsView(state, texts), {back}, back.action};
    }
    case Stage::notYetHere:
        return {ViewKind::notYetHere, _notYetHereView(state, texts)};
    case Stage::launcherTooOld:
        return {ViewKind::launcherTooOld, _launcherTooOldView(state, texts)};
    case Stage::updatingLauncher:
        return {ViewKind::launcherUpdate, _launcherUpdateView(state, texts)};
    }
    // Reached only by a value outside the cases above. The switch has no default, so compilers can
    // warn about an unhandled stage.
    return {ViewKind::failed, _failedView(state, texts)};
}

} // namespace

ScreenModel build(const ScreenSnapshot& snapshot, const AppLocalizations& texts)
{
    StageView view = stageView(snapshot, texts);
    // The settings write the launcher's version in their own versions line.
    const bool versionInView = view.kind == ViewKind::settings;
    return ScreenModel{
        .title = texts.appTitle(),
        .versionLine = versionInView ? QString() : texts.launcherVersionLine(snapshot.launcherVersion),
        .tagline = texts.tagline(),
        .view = view.kind,
        .blocks = std::move(view.blocks),
        .pinned = std::move(view.pinned),
        .escape = view.escape,
        .panels = _panels(snapshot, texts),
        .worldLine = _worldLine(snapshot, texts),
        .news = _newsCarousel(snapshot, texts),
    };
}

} // namespace quenrith::view
