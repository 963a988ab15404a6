#pragma once

#include "support/errors.h"

#include <string>

namespace quenrith {

// The ways patching (and the launcher's self-update) fails for the player.
enum class PatchFailure {
    corrupt, // a malformed manifest entry, or a file kept arriving damaged
    unauthorised, // the patch server answered 401
    unavailable, // unreachable, timed out, or an unexpected status
    unsafePath, // a path leads outside the install folder, or a bad executable
    unsigned_, // missing or invalid signature, or a signed manifest for something else
};

// "PatchFailure.corrupt", ...
std::string toString(PatchFailure failure);

class PatchException : public RecoverableError {
public:
    explicit PatchException(PatchFailure failure);

    PatchFailure failure;
};

} // namespace quenrith
