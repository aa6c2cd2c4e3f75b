/*
 * backed_rows.cpp --
 *
 *	Blocks of a file's rows read into the cache, and the rows handed out
 *	from them to each thread.
 */

#include "backed_rows.h"

#include <pthread.h>

#include <climits>
#include <cstring>

namespace vexraw {

void BackedFile::sizeBlocks(size_t targetBytes) {
    SampleSource src;
    src.lay = &lay;
    src.bytes = nullptr;
    src.view = view.gather ? &view : nullptr;
    rowsPerBlock = lay.rowBytes >= targetBytes ? 1 : targetBytes / lay.rowBytes;
    const size_t height = static_cast<size_t>(lay.height);
    rowsPerBlock = rowsPerBlock > height && height > 0 ? height : rowsPerBlock;
    blockBytes = rowsPerBlock * lay.rowBytes + viewSegmentBytes(src, static_cast<size_t>(lay.width));
}

PlaneView BackedFile::planeView(int k) const {
    PlaneView here = view;
    here.planeStart = planeStart(k);
    here.start = here.planeStart + (view.start - view.planeStart);
    return here;
}

BackedRows::BackedRows(const BackedFile &file, BlockCache &cache)
	: file_(file), cache_(cache), zeros_(file.lay.rowBytes) {}

BackedRows::~BackedRows() {
    release();
}

/* The context of a fill: the rows and the plane view of the block's plane. */
struct FillContext {
    const BackedRows *rows;
    const BackedFile *file;
};

/*
 * fill --
 *
 *	Reads block key (plane in the top 32 bits, block below) of the file
 *	into frame through the reader's fetchRows: rows gathered and swapped
 *	to host order, as the load's bands are. Records where the data ended
 *	when they come short.
 */
bool BackedRows::fill(void *context, uint64_t key, unsigned char *frame) {
    const FillContext &c = *static_cast<const FillContext *>(context);
    const BackedFile &file = *c.file;
    const int plane = static_cast<int>(key >> 32);
    const size_t first = static_cast<size_t>(key & 0xffffffffu) * file.rowsPerBlock;
    const size_t height = static_cast<size_t>(file.lay.height);
    const size_t rows = height - first < file.rowsPerBlock ? height - first : file.rowsPerBlock;
    const PlaneView here = file.planeView(plane);
    SampleSource src;
    src.lay = &file.lay;
    src.bytes = nullptr;
    src.access = file.access;
    src.rowGap = 0;
    src.start = file.view.gather ? 0 : here.start;
    src.view = file.view.gather ? &here : nullptr;
    Fetched f;
    DataEnd end;
    if (!fetchRows(src, first, rows, 0, static_cast<size_t>(file.lay.width), frame, &f, &end)) {
	std::lock_guard<std::mutex> lock(c.rows->failMutex_);
	if (!c.rows->failed_.load() || end.length < c.rows->end_.length) {
	    c.rows->end_ = end;
	    c.rows->endPlane_ = plane;
	}
	c.rows->failed_.store(true);
	return false;
    }
    if (f.base != frame) {
	std::memmove(frame, f.base, rows * file.lay.rowBytes);
    }
    return true;
}

/* The slot of the calling thread, claimed at its first row. */
BackedRows::Slot &BackedRows::slotOfThisThread() const {
    const unsigned long self = static_cast<unsigned long>(pthread_self());
    for (Slot &s : slots_) {
	if (s.owner.load(std::memory_order_relaxed) == self) {
	    return s;
	}
    }
    for (Slot &s : slots_) {
	unsigned long none = 0;
	if (s.owner.compare_exchange_strong(none, self)) {
	    return s;
	}
    }
    /* More threads than slots: the last one is shared, and such a thread
     * reads without a pin (below). */
    return slots_[BACKED_MAX_THREADS - 1];
}

const char *BackedRows::storedRow(int plane, size_t row) const {
    served_.fetch_add(1, std::memory_order_relaxed);
    if (cancelled_.load(std::memory_order_relaxed)) {
	return reinterpret_cast<const char *>(zeros_.data());
    }
    Slot &s = slotOfThisThread();
    if (s.owner.load(std::memory_order_relaxed) != static_cast<unsigned long>(pthread_self())) {
	cancelled_.store(true);
	failed_.store(true);
	return reinterpret_cast<const char *>(zeros_.data());
    }
    const uint64_t block = row / file_.rowsPerBlock;
    const uint64_t key = (static_cast<uint64_t>(plane) << 32) | block;
    if (s.frame < 0 || s.key != key) {
	if (s.frame >= 0) {
	    cache_.unpin(s.frame);
	    s.frame = -1;
	}
	FillContext c{this, &file_};
	s.frame = cache_.pin(key, &BackedRows::fill, &c);
	s.key = key;
	if (s.frame < 0) {
	    failed_.store(true);
	    return reinterpret_cast<const char *>(zeros_.data());
	}
    }
    return reinterpret_cast<const char *>(cache_.data(s.frame))
	    + (row - block * file_.rowsPerBlock) * file_.lay.rowBytes;
}

void BackedRows::release() {
    for (Slot &s : slots_) {
	if (s.frame >= 0) {
	    cache_.unpin(s.frame);
	    s.frame = -1;
	}
	s.owner.store(0);
    }
}

void BackedRows::reset() {
    std::lock_guard<std::mutex> lock(failMutex_);
    failed_.store(cancelled_.load());
    end_ = DataEnd{-1, 0};
    served_.store(0);
}

DataEnd BackedRows::failure(int *plane) const {
    std::lock_guard<std::mutex> lock(failMutex_);
    *plane = endPlane_;
    return end_;
}

} // namespace vexraw
