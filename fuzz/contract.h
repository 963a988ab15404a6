#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// How a fuzz target reports a broken contract: it names what broke on
// standard error and aborts, so libFuzzer keeps the input and a replay test
// fails with the reason.
namespace quenrith::fuzz {

[[noreturn]] void broken(std::string_view what);

inline void require(bool holds, std::string_view what)
{
    if (!holds) {
        broken(what);
    }
}

// The input as text, byte for byte.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

} // namespace quenrith::fuzz
