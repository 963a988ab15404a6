#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes delta files for the publisher: old file + new file -> the delta that
// the launcher's Delta::apply turns back into the new file.
namespace quenrith::publish {

// The block size used for an old file of this size (never 0).
std::uint32_t chooseBlockSize(std::uint64_t oldSize);

// A delta file (one zlib stream, level 9) that turns oldFile into newFile.
std::string makeDelta(std::string_view oldFile, std::string_view newFile);

} // namespace quenrith::publish
