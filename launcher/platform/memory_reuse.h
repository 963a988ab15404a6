#pragma once

namespace quenrith {

// Downloads allocate and free buffers of a few hundred KiB to a few MiB many
// times a second. glibc returns such memory to the system on free, so every
// new buffer paid a page fault per 4 KiB again: on a virtual machine that was
// more than half the CPU time of a fresh install. This keeps freed memory in
// the process for reuse. Call once at start-up, before other threads run.
void keepFreedMemoryForReuse();

} // namespace quenrith
