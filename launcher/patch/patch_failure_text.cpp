#include "patch/patch_failure_text.h"

namespace quenrith {

QString patchFailureText(const AppLocalizations& texts, PatchFailure failure)
{
    switch (failure) {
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
    return texts.errorUnavailable();
}

} // namespace quenrith
