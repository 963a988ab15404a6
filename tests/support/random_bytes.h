#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace quenrith::testing {

// n bytes that are the same for the same seed: test data that needs no fixture file.
inline std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xff);
    }
    return s;
}

} // namespace quenrith::testing
