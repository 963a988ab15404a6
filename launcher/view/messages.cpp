/*
 * Turns stored failures into the localized text the player reads: _failure hands an account
 * failure to _authError and otherwise leaves the wording to patchFailureText.
 */
#include "view/messages.h"

#include "patch/patch_failure_text.h"

namespace quenrith::view {

QString _authError(const AppLocalizations& texts, AuthFailure failure)
{
    switch (failure) {
    case AuthFailure::invalidCredentials:
        return texts.errorInvalidCredentials();
    case AuthFailure::invalidEmail:
        return texts.errorInvalidEmail();
    case AuthFailure::weakPassword:
        return texts.errorWeakPassword();
    case AuthFailure::emailTaken:
        return texts.errorEmailTaken();
    case AuthFailure::invalidInvite:
        return texts.errorInvalidInvite();
    case AuthFailure::tooManyAttempts:
        return texts.errorTooManyAttempts();
    case AuthFailure::slowDown:
        return texts.errorSlowDown();
    case AuthFailure::sessionExpired:
        return texts.errorSessionExpired();
    case AuthFailure::unavailable:
        return texts.errorUnavailable();
    }
    // Only a value outside the cases above gets here; with no default in the switch, compilers can
    // warn when a new failure lacks a message.
    return texts.errorUnavailable();
}

QString _failure(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    // When both kinds of failure are stored, the account failure wins and the patch failure is not
    // shown.
    if (state.authFailure) {
        return _authError(texts, *state.authFailure);
    }
    // A failed stage without a stored failure reads like an unreachable server.
    return patchFailureText(texts, state.patchFailure.value_or(PatchFailure::unavailable), state.patchMissingBytes);
}

} // namespace quenrith::view
