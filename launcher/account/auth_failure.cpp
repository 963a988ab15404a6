/*
 * A single table ties each AuthFailure to its printed name and to the server code that yields it.
 * Both lookups scan it from the top, one by value and one by code, and the exception builds its
 * text from the first.
 */
#include "account/auth_failure.h"

#include <string>

namespace quenrith {

namespace {

struct Named {
    AuthFailure failure;
    const char* name;
    const char* code; // the server's code, or nullptr when none yields it
};

constexpr Named named[] = {
    {AuthFailure::invalidCredentials, "invalidCredentials", "invalid_credentials"},
    {AuthFailure::invalidEmail, "invalidEmail", "invalid_email"},
    {AuthFailure::weakPassword, "weakPassword", "weak_password"},
    {AuthFailure::emailTaken, "emailTaken", "email_taken"},
    {AuthFailure::invalidInvite, "invalidInvite", "invalid_invite"},
    {AuthFailure::tooManyAttempts, "tooManyAttempts", "too_many_attempts"},
    {AuthFailure::slowDown, "slowDown", nullptr},
    {AuthFailure::sessionExpired, "sessionExpired", "invalid_token"},
    {AuthFailure::unavailable, "unavailable", nullptr},
};

} // namespace

std::string toString(AuthFailure failure)
{
    for (const Named& entry : named) {
        if (entry.failure == failure) {
            return std::string("AuthFailure.") + entry.name;
        }
    }
    // Reached only by a value without a row, such as one cast from an integer: 42 gives
    // "AuthFailure.42".
    return "AuthFailure." + std::to_string(static_cast<int>(failure));
}

std::optional<AuthFailure> authFailureForCode(const std::string& code)
{
    for (const Named& entry : named) {
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined behaviour.
        if (entry.code != nullptr && code == entry.code) {
            return entry.failure;
        }
    }
    return std::nullopt;
}

AuthException::AuthException(AuthFailure failure)
    : RecoverableError("AuthException(" + toString(failure) + ")")
    , failure(failure)
{
}

} // namespace quenrith
