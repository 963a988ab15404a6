/*
 * Picks the localised text for a patch failure in one switch; the overload for exceptions unpacks
 * its argument and goes through the same switch, so both give the same message.
 */
#include "patch/patch_failure_text.h"

#include "patch/disk_space.h"

namespace quenrith {

// missingBytes is read only for noSpace; other failures ignore it.
QString patchFailureText(const AppLocalizations& texts, PatchFailure failure, std::int64_t missingBytes)
{
    switch (failure) {
    case PatchFailure::unauthorised:
        return texts.patchUnauthorised();
    case PatchFailure::corrupt:
        return texts.patchCorrupt();
    case PatchFailure::unsigned_:
        return texts.patchUnsigned();
    case PatchFailure::noSpace:
        return texts.patchNoSpace(megabytesToFree(missingBytes));
    case PatchFailure::notWritable:
        return texts.patchNotWritable();
    case PatchFailure::keysUnconfirmed:
        return texts.patchKeysUnconfirmed();
    case PatchFailure::olderRelease:
        return texts.patchOlderRelease();
    case PatchFailure::unavailable:
    case PatchFailure::unsafePath:
        break;
    }
    // Reached by unavailable and unsafePath, and by a value that matches no case, so every path
    // returns a text.
    return texts.errorUnavailable();
}

QString patchFailureText(const AppLocalizations& texts, const PatchException& failure)
{
    // The exception's what() text, written for engineers, is not passed on.
    return patchFailureText(texts, failure.failure, failure.missingBytes);
}

} // namespace quenrith
