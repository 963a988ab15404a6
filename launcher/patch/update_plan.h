#pragma once

#include "patch/manifest.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenrith {

// Lets maps keyed by std::string be searched with a string_view, without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <typename Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Files larger than this are always downloaded whole, even when the release
// offers a delta: applying one holds the old and new file in memory.
inline constexpr std::int64_t deltaSizeLimit = 268'435'456;

// What an update must do to bring the install folder to a manifest.
struct UpdatePlan {
    // An ordered map from a file's path to the index path of the installed
    // file its delta applies to (often the same path).
    class Sources {
    public:
        void set(const std::string& path, const std::string& base);
        // The base of a path, or nothing.
        const std::string* find(std::string_view path) const;
        const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
        std::size_t size() const { return entries_.size(); }

    private:
        std::vector<std::pair<std::string, std::string>> entries_;
        TextMap<std::size_t> positions_;
    };

    Manifest manifest;
    std::vector<PatchFile> changed; // not current, in manifest order
    std::vector<std::string> stale; // in the index but no longer released, in index order
    Sources sources;

    bool isUpToDate() const { return changed.empty() && stale.empty(); }

    // What apply() reports as its first total and file count.
    struct Size {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
    };
    Size size() const { return {downloadBytes(), static_cast<std::int64_t>(changed.size())}; }
    // Bytes to download for one changed file: its delta's size when it is
    // patched from a delta, else its own size.
    std::int64_t bytesFor(const PatchFile& file) const;
    std::int64_t downloadBytes() const;
};

} // namespace quenrith
