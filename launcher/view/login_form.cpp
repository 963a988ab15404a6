#include "view/messages.h"
#include "view/views.h"

namespace quenrith::view {

QList<Block> _loginForm(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    const bool failed = state.authFailure.has_value();
    // Enter in a field submits exactly when the button would.
    const Action submit = state.busy ? Action{} : Action{action::submit};

    QList<Block> blocks;
    blocks.append(Heading{state.registering ? texts.createAccount() : texts.logIn()});
    blocks.append(LabelledField{.label = texts.emailLabel(),
        .field = field::email,
        .text = state.email,
        .error = failed,
        .takeFocus = true,
        .keyboard = Keyboard::email});
    blocks.append(LabelledField{.label = texts.passwordLabel(),
        .field = field::password,
        .text = state.password,
        .error = failed,
        .hideCharacters = true,
        .submit = submit});
    if (state.registering && state.inviteRequired) {
        blocks.append(LabelledField{
            .label = texts.inviteCodeLabel(), .field = field::invite, .text = state.invite, .submit = submit});
    }
    if (state.authFailure) {
        blocks.append(Note{_authError(texts, *state.authFailure), ColourRole::error});
    }
    blocks.append(MainButton{state.registering ? texts.createAccount() : texts.logIn(), submit});
    const Action toggle = state.busy ? Action{} : Action{action::toggleRegistering};
    if (state.registering) {
        blocks.append(PromptLink{texts.haveAnAccount(), texts.logIn(), toggle});
    } else {
        blocks.append(PromptLink{texts.newHere(), texts.createAnAccount(), toggle});
    }
    return blocks;
}

} // namespace quenrith::view
