#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// The pieces of makeDelta, open to its tests.
namespace quenrith::publish {

// Blocks and the old file's short last block are only copied when at least
// this long: a copy costs 5 body bytes, and with pieces of 16 bytes or more
// a body never passes the launcher's inflation cap.
inline constexpr std::uint32_t minBlockSize = 16;

// The uncompressed delta body turning oldFile into newFile, copying aligned
// blocks of blockSize bytes (at least minBlockSize, else
// std::invalid_argument). Literal runs longer than maxLiteral are split.
std::string makeDeltaBody(std::string_view oldFile, std::string_view newFile, std::uint32_t blockSize,
    std::uint32_t maxLiteral = std::numeric_limits<std::uint32_t>::max());

// The body as one zlib stream at level 9.
std::string compressDeltaBody(std::string_view body);

} // namespace quenrith::publish
