// The working blocks a thread keeps between its reads: handed to one
// buffer at a time, never to two at once, grown when too small, and let go
// for a block beyond the kept size; every thread has its own.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "../image_memory.h"

using namespace vexraw;

namespace {

TEST(ReadBuffer, KeptBlocksAreHandedToOneBufferAtATime) {
    unsigned char *first = nullptr, *second = nullptr;
    {
	ReadBuffer a, b;
	first = a.take(1000);
	second = b.take(1000);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(first, second);
	std::memset(first, 1, 1000);
	std::memset(second, 2, 1000);
	EXPECT_EQ(first[999], 1) << "the two blocks overlap";
	// A third while both kept blocks are in use is a block of its own.
	ReadBuffer c;
	unsigned char *third = c.take(1000);
	ASSERT_NE(third, nullptr);
	EXPECT_NE(third, first);
	EXPECT_NE(third, second);
    }
    // The next reads get the kept blocks again, whichever is large enough.
    ReadBuffer d, e;
    unsigned char *again = d.take(500);
    unsigned char *other = e.take(1000);
    EXPECT_TRUE(again == first || again == second);
    EXPECT_TRUE(other == first || other == second);
    EXPECT_NE(again, other);
    // Taking again gives the first block back before the new one is had.
    unsigned char *grown = d.take(KEPT_BLOCK_BYTES);
    ASSERT_NE(grown, nullptr);
    grown[KEPT_BLOCK_BYTES - 1] = 7;
    EXPECT_NE(grown, other);
}

TEST(ReadBuffer, LargeBlocksAreNotKept) {
    unsigned char *large = nullptr;
    {
	ReadBuffer big;
	large = big.take(KEPT_BLOCK_BYTES + 1);
	ASSERT_NE(large, nullptr);
	large[KEPT_BLOCK_BYTES] = 1;
    }
    // Two kept blocks and a large one at once: three blocks.
    ReadBuffer a, b, c;
    unsigned char *pa = a.take(64), *pb = b.take(64), *pc = c.take(KEPT_BLOCK_BYTES + 1);
    ASSERT_TRUE(pa && pb && pc);
    EXPECT_NE(pa, pc);
    EXPECT_NE(pb, pc);
}

TEST(ReadBuffer, EveryThreadKeepsItsOwn) {
    ReadBuffer mine;
    unsigned char *here = mine.take(4096);
    unsigned char *there = nullptr;
    std::thread t([&] {
	ReadBuffer theirs;
	there = theirs.take(4096);
	std::memset(there, 3, 4096);
    });
    t.join();
    EXPECT_NE(here, there);
}

} // namespace
