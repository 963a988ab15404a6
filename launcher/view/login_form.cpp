#include "view/messages.h"
#include "view/views.h"

namespace quenrith::view {

namespace {

// The field a failure is about; none when it may be either of e-mail and
// password (a wrong pair, or the server's own trouble), and both are marked.
std::optional<QString> fieldAt(std::optional<AuthFailure> failure)
{
    if (!failure) {
        return std::nullopt;
    }
    switch (*failure) {
    case AuthFailure::invalidEmail:
    case AuthFailure::emailTaken:
        return field::email;
    case AuthFailure::weakPassword:
        return field::password;
    case AuthFailure::invalidInvite:
        return field::invite;
    default:
        return std::nullopt;
    }
}

} // namespace

QList<Block> _loginForm(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    const std::optional<QString> wrong = fieldAt(state.authFailure);
    const bool failed = state.authFailure.has_value();
    const auto inError = [&](const QString& name) { return wrong ? *wrong == name : failed && name != field::invite; };
    // The keyboard focus goes where the player types next: the e-mail
    // address at first, the field in error after a failure, the password
    // after a failure that may be either. Nothing moves it while a
    // submission runs.
    QString focus = field::email;
    if (failed && !state.email.trimmed().isEmpty()) {
        focus = wrong.value_or(field::password);
    }
    const auto takesFocus = [&](const QString& name) { return !state.busy && focus == name; };
    // Enter in a field submits exactly when the button would.
    const Action submit = state.busy ? Action{} : Action{action::submit};

    QList<Block> blocks;
    blocks.append(Heading{state.registering ? texts.createAccount() : texts.logIn()});
    blocks.append(LabelledField{.label = texts.emailLabel(),
        .field = field::email,
        .text = state.email,
        .error = inError(field::email),
        .takeFocus = takesFocus(field::email),
        .keyboard = Keyboard::email});
    blocks.append(LabelledField{.label = texts.passwordLabel(),
        .field = field::password,
        .text = state.password,
        .error = inError(field::password),
        .hideCharacters = true,
        .takeFocus = takesFocus(field::password),
        .submit = submit});
    // The rule is told before it is broken; once broken, the failure says it.
    if (state.registering && state.authFailure != AuthFailure::weakPassword) {
        blocks.append(TextLine{.text = texts.passwordRule(), .colour = ColourRole::secondary, .size = 14});
    }
    if (state.registering && state.inviteRequired) {
        blocks.append(LabelledField{.label = texts.inviteCodeLabel(),
            .field = field::invite,
            .text = state.invite,
            .error = inError(field::invite),
            .takeFocus = takesFocus(field::invite),
            .submit = submit});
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
