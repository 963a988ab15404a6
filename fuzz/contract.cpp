/*
 * Prints the failure's reason, then aborts.
 */
#include "contract.h"

#include <cstdio>
#include <cstdlib>

namespace quenrith::fuzz {

void broken(std::string_view what)
{
    // The view may lack a terminating null, so the precision bounds the read.
    std::fprintf(stderr, "Contract broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

} // namespace quenrith::fuzz
