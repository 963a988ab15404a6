#include "view/messages.h"
#include "view/views.h"

namespace quenrith::view {

QList<Block> _notYetHereView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    QList<Block> blocks{Heading{texts.notYetHereTitle()}, Note{texts.notYetHereNote()}};
    if (state.accountEmail) {
        blocks.append(
            TextLine{.text = texts.loggedInAs(*state.accountEmail), .colour = ColourRole::secondary, .size = 14});
    }
    blocks.append(QuietLink{texts.settings(), Action{action::openSettings}});
    blocks.append(QuietLink{texts.logOut(), Action{action::logOut}});
    return blocks;
}

QList<Block> _launcherTooOldView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    if (state.cannotReplace) {
        return {Heading{texts.updateNeededTitle()}, Note{texts.launcherTooOldCannotUpdateNote()}};
    }
    return {
        Heading{texts.updateNeededTitle()},
        Note{texts.launcherTooOldNote()},
        MainButton{texts.updateNow(), state.busy ? Action{} : Action{action::updateNow}},
    };
}

namespace {

// A full or unwritable disk, or release keys that can't be confirmed as
// current (often the computer's clock), are not the network's fault: the
// heading must not send the player after it.
QString failedTitle(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    const bool installFailure = !state.authFailure
        && (state.patchFailure == PatchFailure::noSpace || state.patchFailure == PatchFailure::notWritable
            || state.patchFailure == PatchFailure::keysUnconfirmed);
    if (installFailure) {
        return texts.cannotInstallTitle();
    }
    // The server answered, with an older release than the game's.
    if (!state.authFailure && state.patchFailure == PatchFailure::olderRelease) {
        return texts.serverBehindTitle();
    }
    return texts.cannotConnectTitle();
}

} // namespace

QList<Block> _failedView(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    QList<Block> blocks{
        Heading{failedTitle(state, texts)},
        Note{_failure(state, texts), ColourRole::error},
        // While its start-up runs, the button says so and waits.
        state.retrying ? SecondaryButton{texts.tryingAgain(), Action{}}
                       : SecondaryButton{texts.tryAgain(), state.busy ? Action{} : Action{action::resume}},
    };
    // Settings needs the configuration and the account client that start-up
    // makes; a failure before that has no settings to offer.
    if (state.hasConfig && state.hasClient) {
        blocks.append(QuietLink{texts.settings(), Action{action::openSettings}});
    }
    return blocks;
}

} // namespace quenrith::view
