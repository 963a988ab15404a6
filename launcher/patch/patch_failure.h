#pragma once

#include "support/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace quenrith {

// The ways patching (and the launcher's self-update) fails for the player.
enum class PatchFailure {
    corrupt, // a malformed manifest entry, or a file kept arriving damaged
    unauthorised, // the patch server answered 401
    unavailable, // unreachable, timed out, or an unexpected status
    unsafePath, // a path leads outside the install folder, or a bad executable
    unsigned_, // missing or invalid signature, or a signed manifest for something else
    noSpace, // the disk of the folder is full (or the user's quota used up)
    notWritable, // the folder is on a read-only medium or the user may not write it
    keysUnconfirmed, // the newest release key list the server gives is past its expiry, or names none
    olderRelease, // the newest release on the server is older than the installed one
};

// "PatchFailure.corrupt", ...
std::string toString(PatchFailure failure);

class PatchException : public RecoverableError {
public:
    explicit PatchException(PatchFailure failure);
    // With the bytes that must be freed for the update to fit (noSpace; 0
    // for the others) and what went wrong, for engineers.
    PatchException(PatchFailure failure, std::int64_t missingBytes, const std::string& detail);

    PatchFailure failure;
    // For noSpace: how many more bytes the update needs than the disk has
    // free (at least 1); 0 for every other failure.
    std::int64_t missingBytes = 0;
};

// The failure a file-system error stands for when the player can mend it:
// noSpace for a full disk or quota, notWritable for a read-only medium or a
// folder the user may not write (EROFS, EACCES, EPERM and their Windows
// counterparts). Nothing for every other error, and for none.
std::optional<PatchFailure> diskFailureOf(const std::error_code& code);

} // namespace quenrith
