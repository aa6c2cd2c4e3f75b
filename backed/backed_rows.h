/*
 * backed_rows.h --
 *
 *	The rows of an image whose samples stay in their file: a plain file
 *	read by positional reads, block by block, into a block cache, and a
 *	row source over it for the kept image's subcommands. The blocks hold
 *	the shown channels' rows as a load keeps them (gathered, in host
 *	order, no-data values as stored), so that every figure is the one the
 *	loaded image gives.
 *
 *	Tcl-free: the file is described by the base library's StreamAccess.
 */

#ifndef VEXRAW_BACKED_ROWS_H
#define VEXRAW_BACKED_ROWS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "../reader/plane_view.h"
#include "../reader/sample_layout.h"
#include "../reader/sample_source.h"
#include "block_cache.h"
#include "row_source.h"

namespace vexraw {

/* Stored bytes of rows one block holds, about: as many as an item of
 * shared work over kept rows (SHARED_ITEM_BYTES), so that the threads of
 * a pass read blocks of their own rather than wait for each other. */
constexpr size_t BACKED_BLOCK_BYTES = size_t(256) << 10;

/* Pixels of the tiles a region's columns are widened to. */
constexpr int BACKED_TILE_PIXELS = 1024;

/* The most threads that read one source's rows at once. */
constexpr int BACKED_MAX_THREADS = 64;

/* Where the planes of a file lie, and how many rows a block holds. */
struct BackedFile {
    SampleLayout lay;          /* the shown image of one plane */
    PlaneView view;            /* of the first plane kept */
    StreamAccess access;       /* positional reads from the first sample */
    int depth = 1;             /* planes kept */
    uint64_t step = 0;         /* bytes from one kept plane to the next */
    size_t rowsPerBlock = 1;
    size_t blockBytes = 0;     /* a frame: the rows and a gathered segment */
    /*
     * A band-interleaved plane kept pixel by pixel: its bands channels lie
     * bandBytes apart, and a block's rows are assembled from each band's
     * rows, read after the block's rows. 0: the rows lie as kept.
     */
    int bands = 0;
    uint64_t bandBytes = 0;
    /*
     * Set in every block's key: a user that reads the file in blocks of
     * another rowsPerBlock (no more than the frames hold) names its
     * blocks apart from those of the file's other users (a bit above any
     * column, bit 31 of key.b).
     */
    uint64_t keyTag = 0;

    /* Sets rowsPerBlock and blockBytes from lay, view and bands. */
    void sizeBlocks(size_t targetBytes = BACKED_BLOCK_BYTES);
    /* The view of kept plane k. */
    PlaneView planeView(int k) const;
    /* The first byte of kept plane k's shown samples (or of its stored plane). */
    uint64_t planeStart(int k) const { return view.planeStart + step * static_cast<uint64_t>(k); }
};

/*
 * One user of a file's rows (the interpreter's commands, or a pass in the
 * background): the cache is shared, each thread's pinned block and the
 * failures are its own.
 */
class BackedRows : public RowSource {
public:
    BackedRows(const BackedFile &file, BlockCache &cache);
    ~BackedRows() override;

    const char *storedRow(int plane, size_t row) const override;
    /*
     * As storedRow, the row read by itself into a block of its own (kept
     * in the cache as such): rows far apart, a sample spread over a
     * plane, cost their own bytes, not their blocks'.
     */
    const char *rowAlone(int plane, size_t row) const;

    /* Unpins the blocks of every thread; only while no thread reads rows. */
    void release();
    /*
     * From now on (until the next call) the rows' pixels x0 .. x1 - 1 are
     * the ones read, widened to whole tiles of BACKED_TILE_PIXELS: a
     * region of a wide plane costs its own bytes, not its rows'. Only
     * while no thread reads rows; the other pixels of a row are then not
     * to be looked at.
     */
    void setColumns(int x0, int x1);
    /* Forgets a failure and the rows counted, for the next command. */
    void reset();
    /* From now on the blocks read are transient (BlockCache::pin): a
     * pass that reads each block once. Only while no thread reads rows. */
    void setTransient(bool transient) { transient_ = transient; }

    /* Whether a row could not be had, and where the data ended (the plane
     * and DataEnd in bytes from the file's first sample). */
    bool failed() const { return failed_.load(); }
    DataEnd failure(int *plane) const;
    /* Rows handed out since the last reset. */
    size_t rowsServed() const;
    /* Cancels: every row from now on reads as zeros, and failed() says so. */
    void cancel() { cancelled_.store(true); failed_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    /* The flag cancel() sets. */
    const std::atomic<bool> *cancelFlag() const { return &cancelled_; }

private:
    /* A thread's: its own cache line, so that the threads' counts do
     * not share one. */
    struct alignas(64) Slot {
	std::atomic<unsigned long> owner{0};
	int frame = -1;
	BlockKey key = {0, 0};
	std::atomic<size_t> served{0};
    };
    static bool fill(void *context, const BlockKey &key, unsigned char *frame);
    static bool fillBands(const BackedFile &file, int plane, size_t first, size_t rows,
	    size_t x0, size_t x1, unsigned char *frame, DataEnd *end);
    Slot &slotOfThisThread() const;
    const char *rowFrom(int plane, size_t row, bool alone) const;

    const BackedFile &file_;
    BlockCache &cache_;
    mutable Slot slots_[BACKED_MAX_THREADS];
    std::vector<unsigned char> zeros_;
    mutable std::atomic<bool> failed_{false};
    mutable std::atomic<bool> cancelled_{false};
    mutable std::atomic<size_t> served_{0};   /* of threads beyond the slots */
    mutable std::mutex failMutex_;
    mutable DataEnd end_{-1, 0};
    mutable int endPlane_ = 0;
    int x0_ = 0, x1_ = 0;      /* the pixels read; x1_ 0: every pixel */
    bool transient_ = false;
};

} // namespace vexraw

#endif
