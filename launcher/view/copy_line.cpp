/*
 * Pure state steps for the copied hint: copies at 5000 and 6000 ms leave resetAt at 8000, so the
 * timer due at 7000 is ignored.
 */
#include "view/copy_line.h"

namespace quenrith::view {

CopyLineState afterCopy(const CopyLineState&, std::chrono::milliseconds now)
{
    return CopyLineState{.copied = true, .resetAt = now + copiedHintTime};
}

CopyLineState afterResetTimer(const CopyLineState& state, std::chrono::milliseconds due)
{
    if (state.resetAt != due) {
        return state;
    }
    return CopyLineState{};
}

} // namespace quenrith::view
