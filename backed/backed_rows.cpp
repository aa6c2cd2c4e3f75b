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

/* In a block's key.a: the block is one row, the row key.a names (not a
 * block of rowsPerBlock rows). */
constexpr uint64_t ALONE_ROW = uint64_t(1) << 63;

void BackedFile::sizeBlocks(size_t targetBytes) {
    SampleSource src;
    src.lay = &lay;
    src.bytes = nullptr;
    src.view = view.gather ? &view : nullptr;
    rowsPerBlock = lay.rowBytes >= targetBytes ? 1 : targetBytes / lay.rowBytes;
    const size_t height = static_cast<size_t>(lay.height);
    rowsPerBlock = rowsPerBlock > height && height > 0 ? height : rowsPerBlock;
    blockBytes = rowsPerBlock * lay.rowBytes + viewSegmentBytes(src, static_cast<size_t>(lay.width));
    if (bands > 0) {
	/* One band's rows of the block, read before they are spread. */
	blockBytes += rowsPerBlock * static_cast<size_t>(lay.width) * lay.sampleBytes;
    }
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

/*
 * spreadBand --
 *
 *	Copies rows rows of pixels samples of one band (fetched) into every
 *	nc-th sample of the rows at into, rowBytes apart. W: a sample's
 *	bytes, chosen once per block.
 */
template <class W> void spreadBand(const Fetched &f, size_t rows, size_t pixels,
	unsigned char *into, size_t rowBytes, size_t nc) {
    for (size_t j = 0; j < rows; j++) {
	const unsigned char *from = f.base + j * f.pitch;
	unsigned char *to = into + j * rowBytes;
	for (size_t i = 0; i < pixels; i++) {
	    std::memcpy(to + i * nc * sizeof(W), from + i * sizeof(W), sizeof(W));
	}
    }
}

/*
 * fillBands --
 *
 *	Rows first .. first + rows - 1 of kept plane plane, pixels x0 .. x1 - 1,
 *	of a band-interleaved file, into frame pixel by pixel: each band's
 *	rows read (in host order) into the frame's scratch after the rows,
 *	then spread into their channel. Returns true, or false with *end
 *	set where the data ended.
 */
bool BackedRows::fillBands(const BackedFile &file, int plane, size_t first, size_t rows,
	size_t x0, size_t x1, unsigned char *frame, DataEnd *end) {
    const size_t sample = static_cast<size_t>(file.lay.sampleBytes);
    const size_t nc = static_cast<size_t>(file.bands);
    SampleLayout one = file.lay;
    one.nChans = 1;
    one.pixelBytes = sample;
    one.rowSamples = static_cast<size_t>(file.lay.width);
    one.rowBytes = one.rowSamples * sample;
    one.imageBytes = one.rowBytes * static_cast<size_t>(file.lay.height);
    SampleSource src;
    src.lay = &one;
    src.bytes = nullptr;
    src.access = file.access;
    src.rowGap = 0;
    src.view = nullptr;
    unsigned char *const scratch = frame + file.rowsPerBlock * file.lay.rowBytes;
    const size_t pixels = x1 - x0;
    for (size_t c = 0; c < nc; c++) {
	src.start = file.planeStart(plane) + file.bandBytes * c;
	Fetched f;
	if (!fetchRows(src, first, rows, x0, pixels, scratch, &f, end)) {
	    return false;
	}
	unsigned char *into = frame + x0 * file.lay.pixelBytes + c * sample;
	switch (sample) {
	case 1: spreadBand<uint8_t>(f, rows, pixels, into, file.lay.rowBytes, nc); break;
	case 2: spreadBand<uint16_t>(f, rows, pixels, into, file.lay.rowBytes, nc); break;
	case 4: spreadBand<uint32_t>(f, rows, pixels, into, file.lay.rowBytes, nc); break;
	default: spreadBand<uint64_t>(f, rows, pixels, into, file.lay.rowBytes, nc); break;
	}
    }
    return true;
}

/* The context of a fill: the rows, the file, and the pixels read. */
struct FillContext {
    const BackedRows *rows;
    const BackedFile *file;
    size_t x0, x1;
};

/*
 * fill --
 *
 *	Reads block key (plane and block in key.a, a row by itself under
 *	ALONE_ROW there; the pixels read in key.b) of the file into frame through the
 *	reader's fetchRows: rows gathered and swapped to host order, as the
 *	load's bands are; of a part of the columns, row by row into their
 *	places. Records where the data ended when they come short.
 */
bool BackedRows::fill(void *context, const BlockKey &key, unsigned char *frame) {
    const FillContext &c = *static_cast<const FillContext *>(context);
    const BackedFile &file = *c.file;
    const int plane = static_cast<int>((key.a & ~ALONE_ROW) >> 32);
    const size_t index = static_cast<size_t>(key.a & 0xffffffffu);
    const bool alone = (key.a & ALONE_ROW) != 0;
    const size_t first = alone ? index : index * file.rowsPerBlock;
    const size_t height = static_cast<size_t>(file.lay.height);
    const size_t rows = alone ? 1
	    : height - first < file.rowsPerBlock ? height - first : file.rowsPerBlock;
    const size_t width = static_cast<size_t>(file.lay.width);
    const PlaneView here = file.planeView(plane);
    SampleSource src;
    src.lay = &file.lay;
    src.bytes = nullptr;
    src.access = file.access;
    src.rowGap = 0;
    src.start = file.view.gather ? 0 : here.start;
    src.view = file.view.gather ? &here : nullptr;
    unsigned char *const segment = frame + file.rowsPerBlock * file.lay.rowBytes;
    Fetched f;
    DataEnd end;
    bool ok = true;
    if (file.bands > 0) {
	ok = fillBands(file, plane, first, rows, c.x0, c.x1, frame, &end);
    } else if (c.x0 == 0 && c.x1 == width) {
	ok = fetchRows(src, first, rows, 0, width, frame, &f, &end, segment);
	if (ok && f.base != frame) {
	    std::memmove(frame, f.base, rows * file.lay.rowBytes);
	}
    } else {
	const size_t at = c.x0 * file.lay.pixelBytes;
	for (size_t j = 0; j < rows && ok; j++) {
	    unsigned char *into = frame + j * file.lay.rowBytes + at;
	    ok = fetchRows(src, first + j, 1, c.x0, c.x1 - c.x0, into, &f, &end, segment);
	    if (ok && f.base != into) {
		std::memmove(into, f.base, (c.x1 - c.x0) * file.lay.pixelBytes);
	    }
	}
    }
    if (!ok) {
	std::lock_guard<std::mutex> lock(c.rows->failMutex_);
	if (!c.rows->failed_.load() || end.length < c.rows->end_.length) {
	    c.rows->end_ = end;
	    c.rows->endPlane_ = plane;
	}
	c.rows->failed_.store(true);
	return false;
    }
    return true;
}

void BackedRows::setColumns(int x0, int x1) {
    const int w = file_.lay.width;
    x0 = x0 / BACKED_TILE_PIXELS * BACKED_TILE_PIXELS;
    x1 = x1 > w - BACKED_TILE_PIXELS ? w
	    : (x1 + BACKED_TILE_PIXELS - 1) / BACKED_TILE_PIXELS * BACKED_TILE_PIXELS;
    x0_ = x0 < 0 ? 0 : x0;
    x1_ = x1 > w ? w : x1;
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

size_t BackedRows::rowsServed() const {
    size_t n = served_.load(std::memory_order_relaxed);
    for (const Slot &s : slots_) {
	n += s.served.load(std::memory_order_relaxed);
    }
    return n;
}

const char *BackedRows::storedRow(int plane, size_t row) const {
    return rowFrom(plane, row, false);
}

const char *BackedRows::rowAlone(int plane, size_t row) const {
    return rowFrom(plane, row, true);
}

/*
 * rowFrom --
 *
 *	Row row of kept plane plane, from the block that holds it (alone: a
 *	block of that row only), pinned for this thread in place of the one
 *	it pinned before. Returns a pointer to the row, or to zeros when it
 *	could not be had or the work is cancelled (failed() says so).
 */
const char *BackedRows::rowFrom(int plane, size_t row, bool alone) const {
    Slot &s = slotOfThisThread();
    if (s.owner.load(std::memory_order_relaxed) != static_cast<unsigned long>(pthread_self())) {
	served_.fetch_add(1, std::memory_order_relaxed);
	cancelled_.store(true);
	failed_.store(true);
	return reinterpret_cast<const char *>(zeros_.data());
    }
    s.served.store(s.served.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (cancelled_.load(std::memory_order_relaxed)) {
	return reinterpret_cast<const char *>(zeros_.data());
    }
    const uint64_t index = alone ? row : row / file_.rowsPerBlock;
    const size_t width = static_cast<size_t>(file_.lay.width);
    const size_t x0 = x1_ > 0 ? static_cast<size_t>(x0_) : 0;
    const size_t x1 = x1_ > 0 ? static_cast<size_t>(x1_) : width;
    /* The flag of a row by itself in key.a (the plane never reaches its
     * bit), the tag of the user's grid in key.b. */
    const BlockKey key{(static_cast<uint64_t>(plane) << 32) | index | (alone ? ALONE_ROW : 0),
	((static_cast<uint64_t>(x0) << 32) | x1) | file_.keyTag};
    if (s.frame < 0 || !(s.key == key)) {
	if (s.frame >= 0) {
	    cache_.unpin(s.frame);
	    s.frame = -1;
	}
	FillContext c{this, &file_, x0, x1};
	s.frame = cache_.pin(key, &BackedRows::fill, &c, transient_);
	s.key = key;
	if (s.frame < 0) {
	    failed_.store(true);
	    return reinterpret_cast<const char *>(zeros_.data());
	}
    }
    const size_t inBlock = alone ? 0 : static_cast<size_t>(row - index * file_.rowsPerBlock);
    return reinterpret_cast<const char *>(cache_.data(s.frame)) + inBlock * file_.lay.rowBytes;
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
    for (Slot &s : slots_) {
	s.served.store(0);
    }
}

DataEnd BackedRows::failure(int *plane) const {
    std::lock_guard<std::mutex> lock(failMutex_);
    *plane = endPlane_;
    return end_;
}

} // namespace vexraw
