/*
 * image_memory.cpp --
 *
 *	The whole-image buffer. Its first touch dominates the cost of a large
 *	read when the memory comes in small pages, one fault per page, so a
 *	large block asks the kernel for huge pages where it can give them. The
 *	allocator's own header sits in the block's first page, which is
 *	touched before any advice and so keeps the first huge page of the
 *	block in small pages; a block of fixed size therefore starts its
 *	samples at the first huge-page boundary inside it.
 */

#include "image_memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <tcl.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vexraw {

namespace {

/* Blocks from this size on are worth the advice. */
constexpr size_t LARGE_BLOCK = size_t(8) << 20;
constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;

/*
 * Advises the kernel that the huge-page-aligned interior of the block
 * will be used whole. Only advice: nothing depends on its outcome.
 */
void adviseWholeUse(char *block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < LARGE_BLOCK) {
	return;
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(HUGE_PAGE - 1);
    if (end > start) {
	madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)size;
#endif
}

/* The blocks a thread keeps between its reads; the C library's
 * allocator, so that they can be freed when the thread ends, after Tcl's
 * own end of the thread. */
struct KeptBlocks {
    unsigned char *block[KEPT_BLOCKS] = {};
    size_t size[KEPT_BLOCKS] = {};
    bool inUse[KEPT_BLOCKS] = {};
    ~KeptBlocks() {
	for (int i = 0; i < KEPT_BLOCKS; i++) {
	    std::free(block[i]);
	}
    }
};

thread_local KeptBlocks keptBlocks;

} // namespace

unsigned char *ReadBuffer::take(size_t size) {
    give();
    size = size ? size : 1;
    KeptBlocks &k = keptBlocks;
    int pick = -1;
    for (int i = 0; size <= KEPT_BLOCK_BYTES && i < KEPT_BLOCKS; i++) {
	/* A free block large enough, or else the largest free one. */
	if (!k.inUse[i] && (pick < 0 || (k.size[pick] < size && k.size[i] > k.size[pick]))) {
	    pick = i;
	}
    }
    if (pick < 0) {
	if (size > KEPT_BLOCK_BYTES) {
	    /* A large read's memory is what counts: the kept blocks it does
	     * not use go first. */
	    for (int i = 0; i < KEPT_BLOCKS; i++) {
		if (!k.inUse[i]) {
		    std::free(k.block[i]);
		    k.block[i] = nullptr;
		    k.size[i] = 0;
		}
	    }
	}
	block_ = static_cast<unsigned char *>(std::malloc(size));
	return block_;
    }
    if (k.size[pick] < size) {
	std::free(k.block[pick]);
	k.block[pick] = static_cast<unsigned char *>(std::malloc(size));
	k.size[pick] = k.block[pick] ? size : 0;
	if (!k.block[pick]) {
	    return nullptr;
	}
    }
    k.inUse[pick] = true;
    kept_ = pick;
    block_ = k.block[pick];
    return block_;
}

void ReadBuffer::give() {
    if (kept_ >= 0) {
	keptBlocks.inUse[kept_] = false;
    } else {
	std::free(block_);
    }
    block_ = nullptr;
    kept_ = -1;
}

ReadBuffer::~ReadBuffer() {
    give();
}

char *takeWholeImageMemory(size_t size, size_t *lead, bool advise) {
    *lead = 0;
    if (!advise || size < LARGE_BLOCK || size > UINT_MAX - HUGE_PAGE) {
	return takeImageMemory(nullptr, size, advise);
    }
    char *block = Tcl_AttemptAlloc(static_cast<unsigned>(size + HUGE_PAGE));
    if (block) {
	const uintptr_t at = reinterpret_cast<uintptr_t>(block);
	*lead = static_cast<size_t>(((at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - at);
	adviseWholeUse(block + *lead, size);
    }
    return block;
}

char *takeImageMemory(char *ptr, size_t size, bool advise) {
    char *block = ptr ? Tcl_AttemptRealloc(ptr, static_cast<unsigned>(size))
		      : Tcl_AttemptAlloc(static_cast<unsigned>(size));
    if (block && advise) {
	adviseWholeUse(block, size);
    }
    return block;
}

} // namespace vexraw
