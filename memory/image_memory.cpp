/*
 * image_memory.cpp --
 *
 *	The working blocks a thread keeps between its reads. They come from
 *	takeBlock like every block, small ones from the C library's
 *	allocator, so that they can be freed when the thread ends, after
 *	Tcl's own end of the thread.
 */

#include "image_memory.h"

namespace vexraw {

namespace {

/* The blocks a thread keeps between its reads. */
struct KeptBlocks {
    Block block[KEPT_BLOCKS];
    bool inUse[KEPT_BLOCKS] = {};
    ~KeptBlocks() {
	for (int i = 0; i < KEPT_BLOCKS; i++) {
	    freeBlock(&block[i]);
	}
    }
};

thread_local KeptBlocks keptBlocks;

} // namespace

unsigned char *ReadBuffer::take(size_t size, bool hugePages) {
    give();
    size = size ? size : 1;
    KeptBlocks &k = keptBlocks;
    int pick = -1;
    for (int i = 0; size <= KEPT_BLOCK_BYTES && i < KEPT_BLOCKS; i++) {
	/* A free block large enough, or else the largest free one. */
	if (!k.inUse[i]
		&& (pick < 0 || (k.block[pick].size < size && k.block[i].size > k.block[pick].size))) {
	    pick = i;
	}
    }
    if (pick < 0) {
	if (size > KEPT_BLOCK_BYTES) {
	    /* A large read's memory is what counts: the kept blocks it does
	     * not use go first. */
	    for (int i = 0; i < KEPT_BLOCKS; i++) {
		if (!k.inUse[i]) {
		    freeBlock(&k.block[i]);
		}
	    }
	}
	takeBlock(&own_, size, SmallBlocks::C, hugeWays(hugePages));
	block_ = reinterpret_cast<unsigned char *>(own_.data);
	return block_;
    }
    if (k.block[pick].size < size
	    && !takeBlock(&k.block[pick], size, SmallBlocks::C, BLOCK_MAPPED)) {
	return nullptr;
    }
    k.inUse[pick] = true;
    kept_ = pick;
    block_ = reinterpret_cast<unsigned char *>(k.block[pick].data);
    return block_;
}

void ReadBuffer::give() {
    if (kept_ >= 0) {
	keptBlocks.inUse[kept_] = false;
    } else {
	freeBlock(&own_);
    }
    block_ = nullptr;
    kept_ = -1;
}

ReadBuffer::~ReadBuffer() {
    give();
}

} // namespace vexraw
