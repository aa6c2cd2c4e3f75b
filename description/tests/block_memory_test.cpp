// Blocks as takeBlock takes them: grown with their contents across the
// size from which they are mapped, from either allocator, and given back
// so that the C library's threshold for mapping its own blocks is where
// it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "../../tests/seam/seam.h"
#include "../block_memory.h"
#include "../checked_size.h"

using namespace vexraw;

namespace {

#if VEXRAW_MAPS_BLOCKS
constexpr bool CAN_MAP = true;
#else
constexpr bool CAN_MAP = false;
#endif

class BlockMemoryTest : public ::testing::Test {
protected:
    seam::Fixture fx;
};

/* Each byte of a block holds its offset's low byte mixed with a seed. */
void fill(char *p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; i++) {
	p[i] = static_cast<char>(i * 7 + seed);
    }
}
bool holds(const char *p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; i++) {
	if (p[i] != static_cast<char>(i * 7 + seed)) {
	    return false;
	}
    }
    return true;
}

#if defined(__linux__) && defined(__GLIBC__)
/* Whether the C library maps a block of size bytes of its own. */
bool libraryMaps(size_t size) {
    const size_t before = mallinfo2().hblks;
    /* Volatile, so that the compiler keeps the pair of calls. */
    void *volatile p = std::malloc(size);
    const bool mapped = p != nullptr && mallinfo2().hblks > before;
    std::free(p);
    return mapped;
}

/* Freeing a block the C library mapped raises its threshold to that
 * size: a block of less would then come from its heap, kept at its top.
 * The probe itself raises it to just above its size, so the probe after
 * is a little larger; first, before the other tests free blocks of the
 * allocators alone. */
TEST_F(BlockMemoryTest, FreedBlocksLeaveTheLibraryThresholdAlone) {
    size_t probe = 0;
    for (size_t mib = 1; mib <= 8 && probe == 0; mib *= 2) {
	probe = libraryMaps(mib << 20) ? mib << 20 : 0;
    }
    if (probe == 0) {
	GTEST_SKIP() << "the C library's threshold was raised before this test";
    }
    for (SmallBlocks from : {SmallBlocks::TCL, SmallBlocks::C}) {
	for (size_t mib : {9, 12, 17, 24, 31}) {
	    Block b;
	    ASSERT_TRUE(takeBlock(&b, mib << 20, from, hugeWays(mib % 2 == 1)));
	    std::memset(b.data, 1, mib << 20);
	    ASSERT_TRUE(growBlock(&b, (mib << 20) + 12345, BLOCK_MAPPED));
	    freeBlock(&b);
	}
    }
    EXPECT_TRUE(libraryMaps(probe + (64 << 10)));
}
#endif

TEST_F(BlockMemoryTest, GrowKeepsTheContents) {
    const size_t M = MAPPED_BLOCK_BYTES;
    const struct {
	size_t first, grown;
    } steps[] = {
	{100, 5000},           // small to small
	{M - 1, M},            // small to the first mapped size
	{4096, 3 * M + 5},     // small to mapped, not a page multiple
	{M + 1, 2 * M},        // mapped, within and past its last page
	{M, 9 * M},            // mapped to huge-page sizes
	{9 * M + 3, 17 * M},
    };
    for (SmallBlocks from : {SmallBlocks::TCL, SmallBlocks::C}) {
	for (unsigned ways : {0u, unsigned(BLOCK_MAPPED), hugeWays(true)}) {
	    for (const auto &s : steps) {
		SCOPED_TRACE(std::to_string(s.first) + " to " + std::to_string(s.grown) + ", ways "
			+ std::to_string(ways) + (from == SmallBlocks::C ? ", malloc" : ", Tcl"));
		Block b;
		ASSERT_TRUE(takeBlock(&b, s.first, from, ways));
		EXPECT_EQ(b.mapped, CAN_MAP && (ways & BLOCK_MAPPED) && s.first >= M);
		fill(b.data, s.first, 3);
		ASSERT_TRUE(growBlock(&b, s.grown, ways));
		EXPECT_EQ(b.size, s.grown);
		EXPECT_EQ(b.mapped, CAN_MAP && (ways & BLOCK_MAPPED) && s.grown >= M);
		EXPECT_TRUE(holds(b.data, s.first, 3));
		fill(b.data, s.grown, 5);
		EXPECT_TRUE(holds(b.data, s.grown, 5));
		freeBlock(&b);
		EXPECT_EQ(b.data, nullptr);
		EXPECT_FALSE(b.mapped);
	    }
	}
    }
}

TEST_F(BlockMemoryTest, SizesBeyondTheLimitAreRefused) {
    Block b;
    EXPECT_FALSE(takeBlock(&b, MAX_BUFFER_BYTES + size_t(1), SmallBlocks::TCL, BLOCK_MAPPED));
    EXPECT_EQ(b.data, nullptr);
    ASSERT_TRUE(takeBlock(&b, 0, SmallBlocks::TCL, BLOCK_MAPPED));
    EXPECT_EQ(b.size, 1u);
    b.data[0] = 1;
    EXPECT_FALSE(growBlock(&b, MAX_BUFFER_BYTES + size_t(1), BLOCK_MAPPED));
    EXPECT_EQ(b.data[0], 1) << "the block is kept when it cannot grow";
    freeBlock(&b);
}


} // namespace
