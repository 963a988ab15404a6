#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef QUENRITH_MIMALLOC
#include <mimalloc.h>

// The faster allocator takes over malloc and new for the whole program, the
// libraries included, only while it is linked ahead of the C library: a link
// that puts it later silently brings glibc's allocator back.
TEST(Allocator, TheCLibraryAndNewUseTheFastAllocator)
{
    void* block = std::calloc(1, 64);
    EXPECT_TRUE(mi_is_in_heap_region(block));
    std::free(block);
    const auto value = std::make_unique<int>(7);
    EXPECT_TRUE(mi_is_in_heap_region(value.get()));
}
#endif
