/*
 * Gives patching failures their texts, builds the exceptions that carry them and sorts file-system
 * errors into those the player can mend. Both constructors put toString's name into the message.
 * diskFailureOf tests raw platform codes first and the portable std::errc conditions after, so a
 * code the first tests don't know still gets a second chance.
 */
#include "patch/patch_failure.h"

#include <cerrno>

namespace quenrith {

std::string toString(PatchFailure failure)
{
    switch (failure) {
    case PatchFailure::corrupt:
        return "PatchFailure.corrupt";
    case PatchFailure::unauthorised:
        return "PatchFailure.unauthorised";
    case PatchFailure::unavailable:
        return "PatchFailure.unavailable";
    case PatchFailure::unsafePath:
        return "PatchFailure.unsafePath";
    // The enumerator's underscore, needed because unsigned is a keyword, is left out of the text.
    case PatchFailure::unsigned_:
        return "PatchFailure.unsigned";
    case PatchFailure::noSpace:
        return "PatchFailure.noSpace";
    case PatchFailure::notWritable:
        return "PatchFailure.notWritable";
    case PatchFailure::keysUnconfirmed:
        return "PatchFailure.keysUnconfirmed";
    case PatchFailure::olderRelease:
        return "PatchFailure.olderRelease";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "PatchFailure.unknown";
}

PatchException::PatchException(PatchFailure failure)
    : RecoverableError("PatchException(" + toString(failure) + ")")
    , failure(failure)
{
}

// Gives, for example, "PatchException(PatchFailure.noSpace): " followed by detail. The base class
// is built first, from the parameter, as the member of the same name isn't set yet.
PatchException::PatchException(PatchFailure failure, std::int64_t missingBytes, const std::string& detail)
    : RecoverableError("PatchException(" + toString(failure) + "): " + detail)
    , failure(failure)
    , missingBytes(missingBytes)
{
}

std::optional<PatchFailure> diskFailureOf(const std::error_code& code)
{
    if (!code) {
        return std::nullopt;
    }
#ifdef _WIN32
    // Win32 codes, as GetLastError gives them.
    if (code.category() == std::system_category()) {
        // Numbers mean Win32 errors only in the system category, hence the check around this
        // switch.
        switch (code.value()) {
        case 39: // ERROR_HANDLE_DISK_FULL
        case 112: // ERROR_DISK_FULL
        case 1295: // ERROR_DISK_QUOTA_EXCEEDED
            return PatchFailure::noSpace;
        case 5: // ERROR_ACCESS_DENIED
        case 19: // ERROR_WRITE_PROTECT
            return PatchFailure::notWritable;
        default:
            break;
        }
    }
#endif
#ifdef EDQUOT
    // std::errc has no value for an exceeded quota, so the number itself is compared, and only in
    // the two categories where it is an errno.
    if ((code.category() == std::system_category() || code.category() == std::generic_category())
        && code.value() == EDQUOT) {
        return PatchFailure::noSpace;
    }
#endif
    // Comparing with std::errc goes through the category's mapping, so it also matches platform
    // codes equivalent to the condition.
    if (code == std::errc::no_space_on_device) {
        return PatchFailure::noSpace;
    }
    if (code == std::errc::read_only_file_system || code == std::errc::permission_denied
        || code == std::errc::operation_not_permitted) {
        return PatchFailure::notWritable;
    }
    return std::nullopt;
}

} // namespace quenrith
