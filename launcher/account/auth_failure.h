#pragma once

#include "support/errors.h"

#include <optional>
#include <string>

// Failures of the account client that the player must see. The controller
// turns each value into a message.
namespace quenrith {

enum class AuthFailure {
    invalidCredentials, // "invalid_credentials": e-mail and password don't match
    invalidEmail, // "invalid_email", or the local check of register
    weakPassword, // "weak_password", or the local check of register
    emailTaken, // "email_taken"
    invalidInvite, // "invalid_invite"
    tooManyAttempts, // "too_many_attempts": the account is locked for a while
    slowDown, // status 429 without a known code
    sessionExpired, // "invalid_token", or no sign-in left to renew
    unavailable, // every other error reply and every failure to reach the server
};

// "AuthFailure.invalidCredentials", ...
std::string toString(AuthFailure failure);

// The value a server error code names, or nothing for an unknown code.
std::optional<AuthFailure> authFailureForCode(const std::string& code);

// An ordinary failure carrying an AuthFailure. Its text is
// "AuthException(AuthFailure.x)" and never holds a token.
class AuthException : public RecoverableError {
public:
    explicit AuthException(AuthFailure failure);

    const AuthFailure failure;
};

} // namespace quenrith
