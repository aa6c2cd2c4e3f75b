/*
 * block_cache.cpp --
 *
 *	The frames of the block cache, their pins and their eviction.
 */

#include "block_cache.h"

#include <sys/mman.h>

namespace vexraw {

BlockCache::BlockCache(size_t budgetBytes, size_t frameBytes, int minFrames)
	: frameBytes_(frameBytes ? frameBytes : 1) {
    size_t n = budgetBytes / frameBytes_;
    n = n < static_cast<size_t>(minFrames) ? static_cast<size_t>(minFrames) : n;
    table_.resize(n);
}

BlockCache::~BlockCache() {
    for (Frame &f : table_) {
	if (f.bytes) {
	    munmap(f.bytes, frameBytes_);
	}
    }
}

/*
 * findVictim --
 *
 *	A frame for a new block, under the lock: the unpinned one of a
 *	transient block used longest ago, else one never mapped (mapped now), else the
 *	unpinned one used longest ago. Returns its number, or -1 when every
 *	frame is pinned or loading (or the system refuses the memory and none
 *	can be reused).
 */
int BlockCache::findVictim() {
    /* Of the transient ones, the one used longest ago: a block the
     * pass's other threads (other columns of the same rows) may still
     * want goes last. */
    int best = -1;
    for (size_t i = 0; i < table_.size(); i++) {
	Frame &f = table_[i];
	if (f.bytes && f.transient && f.pins == 0 && f.state != LOADING
		&& (best < 0 || f.used < table_[static_cast<size_t>(best)].used)) {
	    best = static_cast<int>(i);
	}
    }
    if (best >= 0) {
	counts_.evictions += table_[static_cast<size_t>(best)].state == READY;
	return best;
    }
    for (size_t i = 0; i < table_.size(); i++) {
	Frame &f = table_[i];
	if (!f.bytes) {
	    void *p = mmap(nullptr, frameBytes_, PROT_READ | PROT_WRITE,
		    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	    if (p != MAP_FAILED) {
		f.bytes = static_cast<unsigned char *>(p);
		counts_.framesMapped++;
		return static_cast<int>(i);
	    }
	    continue;
	}
	if (f.pins == 0 && f.state != LOADING
		&& (best < 0 || f.used < table_[static_cast<size_t>(best)].used)) {
	    best = static_cast<int>(i);
	}
    }
    if (best >= 0 && table_[static_cast<size_t>(best)].state == READY) {
	counts_.evictions++;
    }
    return best;
}

int BlockCache::pin(const BlockKey &key, BlockFill fill, void *context, bool transient) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
	int loading = -1;
	for (size_t i = 0; i < table_.size(); i++) {
	    Frame &f = table_[i];
	    if (f.state != EMPTY && f.key == key) {
		if (f.state == READY) {
		    f.pins++;
		    f.used = ++clock_;
		    counts_.hits++;
		    return static_cast<int>(i);
		}
		loading = static_cast<int>(i);
	    }
	}
	if (loading >= 0) {
	    /* Another thread fills it: wait, then look again. */
	    changed_.wait(lock);
	    continue;
	}
	const int v = findVictim();
	if (v < 0) {
	    bool anyMapped = false;
	    for (const Frame &f : table_) {
		anyMapped = anyMapped || f.bytes != nullptr;
	    }
	    if (!anyMapped) {
		return -1;
	    }
	    changed_.wait(lock);
	    continue;
	}
	Frame &f = table_[static_cast<size_t>(v)];
	f.key = key;
	f.state = LOADING;
	f.pins = 1;
	f.transient = transient;
	counts_.misses++;
	unsigned char *bytes = f.bytes;
	lock.unlock();
	const bool ok = fill(context, key, bytes);
	lock.lock();
	f.state = ok ? READY : EMPTY;
	f.used = ++clock_;
	if (!ok) {
	    f.pins = 0;
	    counts_.failures++;
	}
	changed_.notify_all();
	return ok ? v : -1;
    }
}

void BlockCache::unpin(int frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[static_cast<size_t>(frame)].pins--;
    changed_.notify_all();
}

void BlockCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Frame &f : table_) {
	if (f.pins == 0 && f.state == READY) {
	    f.state = EMPTY;
	}
    }
}

CacheCounts BlockCache::counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

} // namespace vexraw
