/*
 * Keeps delta bases in insertion order with a hash index beside them, and adds up the download
 * size with their help.
 */
#include "patch/update_plan.h"

namespace quenrith {

void UpdatePlan::Sources::set(const std::string& path, const std::string& base)
{
    // The position is the size before the append, so the first path gets 0, and a repeated path
    // keeps its place while its base is replaced.
    const auto [at, added] = positions_.try_emplace(path, entries_.size());
    if (added) {
        entries_.emplace_back(path, base);
    } else {
        entries_[at->second].second = base;
    }
}

const std::string* UpdatePlan::Sources::find(std::string_view path) const
{
    const auto at = positions_.find(path);
    return at == positions_.end() ? nullptr : &entries_[at->second].second;
}

std::int64_t UpdatePlan::bytesFor(const PatchFile& file) const
{
    if (file.delta && sources.find(file.path) != nullptr) {
        return file.delta->size;
    }
    return file.size;
}

std::int64_t UpdatePlan::downloadBytes() const
{
    std::int64_t total = 0;
    for (const PatchFile& file : changed) {
        total += bytesFor(file);
    }
    return total;
}

} // namespace quenrith
