/*
 * block_cache_test.cpp --
 *
 *	The block cache under a budget that forces eviction, and the rows of
 *	a file served from it: the samples a load keeps, on several threads,
 *	and a file cut short told as a failure with zeros, never a signal.
 */

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../description/codes.h"
#include "../../tests/hostile/temp_file.h"
#include "../backed_rows.h"
#include "../block_cache.h"

namespace vexraw {
namespace {

/* A fill that writes the key into every byte and counts its calls. */
struct Counting {
    std::atomic<int> fills{0};
    uint64_t failKey = UINT64_MAX;
};
bool countingFill(void *context, const BlockKey &key, unsigned char *frame) {
    Counting &c = *static_cast<Counting *>(context);
    c.fills++;
    if (key.a == c.failKey) {
	return false;
    }
    std::memset(frame, static_cast<int>(key.a & 0xff), 64);
    return true;
}

TEST(BlockCache, EvictsTheLeastRecentlyUsedWithinTheBudget) {
    BlockCache cache(4 * 64, 64, 2);
    ASSERT_EQ(cache.frames(), 4);
    Counting c;
    for (uint64_t k = 0; k < 4; k++) {
	const int f = cache.pin(BlockKey{k, 0}, countingFill, &c);
	ASSERT_GE(f, 0);
	EXPECT_EQ(cache.data(f)[63], k);
	cache.unpin(f);
    }
    /* Block 0 again is a hit; a fifth block evicts block 1, the oldest. */
    cache.unpin(cache.pin(BlockKey{0, 0}, countingFill, &c));
    cache.unpin(cache.pin(BlockKey{4, 0}, countingFill, &c));
    EXPECT_EQ(c.fills.load(), 5);
    cache.unpin(cache.pin(BlockKey{0, 0}, countingFill, &c));
    EXPECT_EQ(c.fills.load(), 5);
    cache.unpin(cache.pin(BlockKey{1, 0}, countingFill, &c));
    EXPECT_EQ(c.fills.load(), 6);
    const CacheCounts n = cache.counts();
    EXPECT_EQ(n.framesMapped, 4);
    EXPECT_EQ(n.evictions, 2);
    EXPECT_EQ(n.hits, 2);
}

TEST(BlockCache, TransientBlocksReuseTheirFramesAndEvictNoKeptBlock) {
    BlockCache cache(8 * 64, 64, 2);
    Counting c;
    for (uint64_t k = 0; k < 4; k++) {
	cache.unpin(cache.pin(BlockKey{k, 0}, countingFill, &c));
    }
    /* A pass of many blocks, each read once, two pinned at a time: two
     * frames more, not the cache's four that are left. */
    int held = cache.pin(BlockKey{100, 0}, countingFill, &c, true);
    for (uint64_t k = 101; k < 200; k++) {
	const int f = cache.pin(BlockKey{k, 0}, countingFill, &c, true);
	ASSERT_GE(f, 0);
	EXPECT_EQ(cache.data(f)[63], k & 0xff);
	cache.unpin(held);
	held = f;
    }
    cache.unpin(held);
    EXPECT_EQ(cache.counts().framesMapped, 6);
    EXPECT_EQ(c.fills.load(), 104);
    /* The kept blocks are all still there; a new kept block takes a
     * transient one's frame before mapping another. */
    for (uint64_t k = 0; k < 4; k++) {
	cache.unpin(cache.pin(BlockKey{k, 0}, countingFill, &c));
    }
    EXPECT_EQ(c.fills.load(), 104);
    cache.unpin(cache.pin(BlockKey{7, 0}, countingFill, &c));
    EXPECT_EQ(cache.counts().framesMapped, 6);
    EXPECT_EQ(c.fills.load(), 105);
}

TEST(BlockCache, APinnedBlockStaysAndAFailedFillKeepsNothing) {
    BlockCache cache(2 * 64, 64, 2);
    Counting c;
    const int kept = cache.pin(BlockKey{7, 0}, countingFill, &c);
    for (uint64_t k = 10; k < 20; k++) {
	cache.unpin(cache.pin(BlockKey{k, 0}, countingFill, &c));
    }
    EXPECT_EQ(cache.data(kept)[0], 7);
    cache.unpin(kept);
    c.failKey = 30;
    EXPECT_EQ(cache.pin(BlockKey{30, 0}, countingFill, &c), -1);
    EXPECT_EQ(cache.pin(BlockKey{30, 0}, countingFill, &c), -1);
    EXPECT_EQ(cache.counts().failures, 2);
}

/* readAt of a test file, by pread. */
int preadFile(const StreamAccess *a, Tcl_WideInt offset, char *dst, int count) {
    int done = 0;
    while (done < count) {
	const ssize_t n = pread(a->fd, dst + done, static_cast<size_t>(count - done),
		static_cast<off_t>(a->origin + offset + done));
	if (n <= 0) {
	    return n < 0 ? -1 : done;
	}
	done += static_cast<int>(n);
    }
    return done;
}

/* A file of planes of big-endian 16-bit samples, w x h x planes, sample
 * (x, y, k) = k * 10000 + y * w + x. */
struct ShortFile {
    int w, h, planes;
    std::string bytes;
    ShortFile(int w_, int h_, int planes_) : w(w_), h(h_), planes(planes_) {
	for (int k = 0; k < planes; k++) {
	    for (int i = 0; i < w * h; i++) {
		const int v = k * 10000 + i;
		bytes.push_back(static_cast<char>(v >> 8));
		bytes.push_back(static_cast<char>(v & 0xff));
	    }
	}
    }
};

BackedFile describe(const ShortFile &s, int fd) {
    BackedFile file;
    file.lay.width = s.w;
    file.lay.height = s.h;
    file.lay.nChans = 1;
    file.lay.pixelType = PIXEL_SHORT;
    file.lay.sampleBytes = 2;
    file.lay.swapBytes = hostIsIntel();
    file.lay.pixelBytes = 2;
    file.lay.rowSamples = static_cast<size_t>(s.w);
    file.lay.rowBytes = static_cast<size_t>(s.w) * 2;
    file.lay.imageBytes = file.lay.rowBytes * static_cast<size_t>(s.h);
    std::memset(&file.view, 0, sizeof file.view);
    file.view.shown = 1;
    file.view.storedChans = 1;
    file.view.interleave = Interleave::PIXEL;
    file.view.stored = file.lay;
    std::memset(&file.access, 0, sizeof file.access);
    file.access.length = static_cast<Tcl_WideInt>(s.bytes.size());
    file.access.exact = 1;
    file.access.readAt = preadFile;
    file.access.fd = fd;
    file.depth = s.planes;
    file.step = file.lay.imageBytes;
    return file;
}

TEST(BackedRows, RowsOfEveryPlaneOnSeveralThreadsUnderEviction) {
    const ShortFile s(50, 40, 3);
    TempFile temp(s.bytes);
    const int fd = open(temp.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BackedFile file = describe(s, fd);
    file.sizeBlocks(4 * file.lay.rowBytes);   /* 4 rows a block, 30 blocks */
    ASSERT_EQ(file.rowsPerBlock, 4u);
    BlockCache cache(3 * file.blockBytes, file.blockBytes, 3);
    BackedRows rows(file, cache);
    std::atomic<int> wrong{0};
    auto reader = [&](int offset) {
	for (int pass = 0; pass < 3; pass++) {
	    for (int k = 0; k < s.planes; k++) {
		for (int y = 0; y < s.h; y++) {
		    const int yy = (y + offset) % s.h;
		    const uint16_t *r = reinterpret_cast<const uint16_t *>(
			    rows.storedRow(k, static_cast<size_t>(yy)));
		    for (int x = 0; x < s.w; x++) {
			wrong += r[x] != k * 10000 + yy * s.w + x;
		    }
		}
	    }
	}
    };
    std::thread a(reader, 0), b(reader, 17);
    reader(29);
    a.join();
    b.join();
    rows.release();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(rows.failed());
    EXPECT_EQ(rows.rowsServed(), size_t(3 * 3 * 3 * 40));
    const CacheCounts n = cache.counts();
    EXPECT_EQ(n.framesMapped, 3);
    EXPECT_GT(n.evictions, 0);
    close(fd);
}

TEST(BackedRows, AFileCutShortReadsZerosAndTellsWhere) {
    const ShortFile s(16, 8, 1);
    TempFile temp(s.bytes);
    const int fd = open(temp.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BackedFile file = describe(s, fd);
    file.sizeBlocks(2 * file.lay.rowBytes);
    BlockCache cache(64 * file.blockBytes, file.blockBytes, 2);
    BackedRows rows(file, cache);
    /* Cut after 5 rows and 6 bytes of the sixth. */
    ASSERT_EQ(truncate(temp.path.c_str(), 5 * 32 + 6), 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.storedRow(0, 1))[3], 16 + 3);
    EXPECT_FALSE(rows.failed());
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.storedRow(0, 5))[3], 0);
    EXPECT_TRUE(rows.failed());
    int plane = -1;
    const DataEnd end = rows.failure(&plane);
    EXPECT_EQ(plane, 0);
    EXPECT_EQ(end.length, 5 * 32 + 6);
    EXPECT_EQ(end.error, 0);
    rows.release();
    close(fd);
}

TEST(BackedRows, CancelledRowsAreZerosAndReadNothing) {
    const ShortFile s(16, 8, 1);
    TempFile temp(s.bytes);
    const int fd = open(temp.path.c_str(), O_RDONLY);
    BackedFile file = describe(s, fd);
    file.sizeBlocks();
    BlockCache cache(1 << 20, file.blockBytes, 2);
    BackedRows rows(file, cache);
    rows.cancel();
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.storedRow(0, 7))[15], 0);
    EXPECT_TRUE(rows.failed());
    EXPECT_EQ(cache.counts().misses, 0);
    rows.release();
    close(fd);
}

TEST(BackedRows, AWindowOfColumnsReadsItsTilesOnly) {
    const ShortFile s(3000, 6, 1);
    TempFile temp(s.bytes);
    const int fd = open(temp.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BackedFile file = describe(s, fd);
    file.sizeBlocks(2 * file.lay.rowBytes);
    BlockCache cache(64 * file.blockBytes, file.blockBytes, 2);
    BackedRows rows(file, cache);
    /* Pixels 1500 .. 1599 widen to the tile 1024 .. 2047. */
    rows.setColumns(1500, 1600);
    const uint16_t *r = reinterpret_cast<const uint16_t *>(rows.storedRow(0, 3));
    EXPECT_EQ(r[1024], (3 * 3000 + 1024) & 0xffff);
    EXPECT_EQ(r[2047], (3 * 3000 + 2047) & 0xffff);
    rows.release();
    /* The whole rows are another block, read anew; the last tile takes the
     * row's end. */
    rows.setColumns(0, 0);
    r = reinterpret_cast<const uint16_t *>(rows.storedRow(0, 3));
    EXPECT_EQ(r[0], 3 * 3000);
    EXPECT_EQ(r[2999], (3 * 3000 + 2999) & 0xffff);
    rows.release();
    rows.setColumns(2500, 2600);
    r = reinterpret_cast<const uint16_t *>(rows.storedRow(0, 5));
    EXPECT_EQ(r[2999], (5 * 3000 + 2999) & 0xffff);
    rows.release();
    EXPECT_EQ(cache.counts().misses, 3);
    close(fd);
}

/* Bytes read through countingRead, and the reads. */
std::atomic<long long> bytesRead{0}, reads{0};
int countingRead(const StreamAccess *a, Tcl_WideInt offset, char *dst, int count) {
    const int n = preadFile(a, offset, dst, count);
    bytesRead += n > 0 ? n : 0;
    reads++;
    return n;
}

TEST(BackedRows, ARowAloneReadsThatRowOnlyAndIsKeptAsItsOwnBlock) {
    const ShortFile s(64, 40, 2);
    TempFile temp(s.bytes);
    const int fd = open(temp.path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BackedFile file = describe(s, fd);
    file.access.readAt = countingRead;
    file.sizeBlocks(8 * file.lay.rowBytes);
    BlockCache cache(64 * file.blockBytes, file.blockBytes, 2);
    BackedRows rows(file, cache);
    bytesRead = 0;
    /* Rows 3, 13, 23, 33 of plane 1, each by itself: 128 bytes apiece,
     * where their blocks would be 8 rows' 1024. */
    for (int y = 3; y < 40; y += 10) {
	const uint16_t *r = reinterpret_cast<const uint16_t *>(rows.rowAlone(1, static_cast<size_t>(y)));
	EXPECT_EQ(r[0], 10000 + y * 64);
	EXPECT_EQ(r[63], 10000 + y * 64 + 63);
    }
    EXPECT_EQ(bytesRead.load(), 4 * 128);
    /* Again: from the cache. */
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.rowAlone(1, 13))[5], 10000 + 13 * 64 + 5);
    EXPECT_EQ(bytesRead.load(), 4 * 128);
    EXPECT_EQ(cache.counts().hits, 1);
    /* The block that holds row 13 is another, of rows 8 .. 15, with the
     * same samples. */
    const uint16_t *r = reinterpret_cast<const uint16_t *>(rows.storedRow(1, 13));
    EXPECT_EQ(r[5], 10000 + 13 * 64 + 5);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.storedRow(1, 8))[0], 10000 + 8 * 64);
    EXPECT_EQ(bytesRead.load(), 4 * 128 + 8 * 128);
    rows.release();
    /* Cut within row 30 of plane 0: that row alone fails and says where. */
    ASSERT_EQ(truncate(temp.path.c_str(), 30 * 128 + 10), 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.rowAlone(0, 29))[63], 29 * 64 + 63);
    EXPECT_FALSE(rows.failed());
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(rows.rowAlone(0, 30))[0], 0);
    EXPECT_TRUE(rows.failed());
    int plane = -1;
    EXPECT_EQ(rows.failure(&plane).length, 30 * 128 + 10);
    EXPECT_EQ(plane, 0);
    rows.release();
    close(fd);
}

} // namespace
} // namespace vexraw
