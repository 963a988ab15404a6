#include "view/messages.h"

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
    return texts.errorUnavailable();
}

QString _failure(const ScreenSnapshot& state, const AppLocalizations& texts)
{
    if (state.authFailure) {
        return _authError(texts, *state.authFailure);
    }
    if (state.patchFailure) {
        switch (*state.patchFailure) {
        case PatchFailure::unauthorised:
            return texts.patchUnauthorised();
        case PatchFailure::corrupt:
            return texts.patchCorrupt();
        case PatchFailure::unsigned_:
            return texts.patchUnsigned();
        case PatchFailure::unavailable:
        case PatchFailure::unsafePath:
            break;
        }
    }
    return texts.errorUnavailable();
}

} // namespace quenrith::view
