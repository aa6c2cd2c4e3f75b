/*
 * block_cache.h --
 *
 *	A cache of blocks of a file's samples within a byte budget: frames of
 *	one size, mapped from the system as they are first needed (anonymous
 *	memory, never the file: a file cut short gives a read that comes
 *	short, not a signal), reused least recently used first once the
 *	budget is taken. A block is pinned while a thread reads it and never
 *	evicted then. Tcl-free; any thread may pin, and the frames are filled
 *	on the thread that missed, by a procedure of the caller's.
 *
 *	Nothing here takes memory from the heap after construction (the rule
 *	of the workers, threads/work_team.h): the frame table is sized at
 *	construction and frames come from mmap.
 */

#ifndef VEXRAW_BLOCK_CACHE_H
#define VEXRAW_BLOCK_CACHE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vexraw {

/* A block's name: two words the caller gives meaning to. */
struct BlockKey {
    uint64_t a, b;
    bool operator==(const BlockKey &o) const { return a == o.a && b == o.b; }
};

/* Fills frame (frameBytes long) with the block key; false when it cannot. */
typedef bool (*BlockFill)(void *context, const BlockKey &key, unsigned char *frame);

/* The counts of a cache, for tests and benchmarks. */
struct CacheCounts {
    long long hits, misses, evictions, failures;
    int framesMapped;
};

class BlockCache {
public:
    /*
     * A cache of frames of frameBytes each, as many as budgetBytes holds
     * but never fewer than minFrames (so that every thread that may pin
     * one at a time finds one).
     */
    BlockCache(size_t budgetBytes, size_t frameBytes, int minFrames);
    ~BlockCache();
    BlockCache(const BlockCache &) = delete;
    BlockCache &operator=(const BlockCache &) = delete;

    size_t frameBytes() const { return frameBytes_; }
    int frames() const { return static_cast<int>(table_.size()); }

    /*
     * Pins block key: a frame that holds it, or one filled by fill(context,
     * key, frame) on this thread (others that want the block meanwhile
     * wait for it). Returns the frame's number, or -1 when the fill failed
     * (nothing is kept then) or no frame could be mapped. A transient
     * block (one a pass reads once) is not kept past its use: once
     * unpinned its frame is the first any new block takes, before a frame
     * never mapped, so that a pass over more than the budget reuses a few
     * frames, already faulted in and in the processor's caches, and
     * evicts none of the blocks kept.
     */
    int pin(const BlockKey &key, BlockFill fill, void *context, bool transient = false);

    /* The bytes of a pinned frame. */
    const unsigned char *data(int frame) const { return table_[static_cast<size_t>(frame)].bytes; }

    /* Unpins a frame pin() gave. */
    void unpin(int frame);

    /* Forgets every block that is not pinned (the file changed). */
    void clear();

    CacheCounts counts();

private:
    enum State { EMPTY, LOADING, READY };
    struct Frame {
	unsigned char *bytes = nullptr;
	BlockKey key = {0, 0};
	State state = EMPTY;
	int pins = 0;
	unsigned long long used = 0;
	bool transient = false;
    };
    int findVictim();

    size_t frameBytes_;
    std::vector<Frame> table_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long long clock_ = 0;
    CacheCounts counts_ = {0, 0, 0, 0, 0};
};

} // namespace vexraw

#endif
