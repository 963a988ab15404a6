#pragma once

#include <cstddef>

namespace quenrith {

// The length of the UTF-8 sequence starting at at (before end), or 0 when it
// is not a valid one: overlong forms, surrogates and values past U+10FFFF
// are refused. For readers that take text straight from the bytes.
std::size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end);

} // namespace quenrith
