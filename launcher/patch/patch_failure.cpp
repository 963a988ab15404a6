#include "patch/patch_failure.h"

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
    case PatchFailure::unsigned_:
        return "PatchFailure.unsigned";
    }
    return "PatchFailure.unknown";
}

PatchException::PatchException(PatchFailure failure)
    : RecoverableError("PatchException(" + toString(failure) + ")")
    , failure(failure)
{
}

} // namespace quenrith
