#include "platform/memory_reuse.h"

namespace quenrith {

// The Windows heap has no such settings; nothing to do.
void keepFreedMemoryForReuse() { }

} // namespace quenrith
