#include "platform/memory_reuse.h"

#include <malloc.h>

namespace quenrith {

void keepFreedMemoryForReuse()
{
    // Fixed values also stop glibc from adjusting them to the last free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

} // namespace quenrith
