#pragma once

#include <chrono>
#include <optional>

// The copy line's "copied" hint: after a copy the check mark shows for
// copiedHintTime, counted from the latest copy. The drawing layer keeps one
// CopyLineState per copy line, runs a one-shot timer due at resetAt, and
// drops both when the line leaves the screen (a late timer or clipboard
// answer then changes nothing).
namespace quenrith::view {

inline constexpr std::chrono::milliseconds copiedHintTime{2000};

struct CopyLineState {
    bool copied = false;
    // When the pending reset timer fires, on the drawing layer's clock; none
    // when no timer is pending.
    std::optional<std::chrono::milliseconds> resetAt;

    bool operator==(const CopyLineState&) const = default;
};

// The clipboard write finished at `now`: the pending timer is replaced by one
// due copiedHintTime later and the hint shows "copied".
CopyLineState afterCopy(const CopyLineState& state, std::chrono::milliseconds now);

// A reset timer that was due at `due` fired. Only the pending timer clears
// the hint; one replaced by a later copy changes nothing.
CopyLineState afterResetTimer(const CopyLineState& state, std::chrono::milliseconds due);

} // namespace quenrith::view
