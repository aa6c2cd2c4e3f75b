/*
 * block_memory.cpp --
 *
 *	Small blocks from an allocator, large ones from anonymous mappings of
 *	their own. A mapping goes back to the system whole when it is freed,
 *	so that a read leaves the host's address space and its allocator's
 *	settings as it found them; it grows by remapping, without a copy, and
 *	a large whole block can start on a huge-page boundary, so that every
 *	page under it can be a huge one. Elsewhere than on Linux, and under
 *	AddressSanitizer, every block comes from the allocator.
 */

#include "block_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tcl.h>

#include "checked_size.h"

#if VEXRAW_MAPS_BLOCKS
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexraw {

namespace {

#if VEXRAW_MAPS_BLOCKS

/* Blocks from this size on are worth the huge-page advice. */
constexpr size_t LARGE_BLOCK = size_t(8) << 20;
constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

/* The length of the mapping of a block of size bytes. */
size_t mappedLength(size_t size) {
    const size_t page = pageSize();
    return (size + page - 1) & ~(page - 1);
}

/*
 * Advises the kernel that the mapping will be used whole. Only advice:
 * nothing depends on its outcome.
 */
void adviseWholeUse(char *start, size_t length) {
#if defined(MADV_HUGEPAGE)
    if (length >= LARGE_BLOCK) {
	madvise(start, length, MADV_HUGEPAGE);
    }
#else
    (void)start;
    (void)length;
#endif
}

/*
 * A mapping of size bytes, or null. With hugePages a large one is mapped
 * a huge page longer and trimmed to start on a huge-page boundary.
 */
char *mapBlock(size_t size, bool hugePages) {
    const size_t length = mappedLength(size);
    const bool align = hugePages && length >= LARGE_BLOCK;
    const size_t extra = align ? HUGE_PAGE - pageSize() : 0;
    void *p = mmap(nullptr, length + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
	    -1, 0);
    if (p == MAP_FAILED) {
	return nullptr;
    }
    char *start = static_cast<char *>(p);
    if (align) {
	char *const end = start + length + extra;
	char *const aligned = reinterpret_cast<char *>(
		(reinterpret_cast<uintptr_t>(start) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
	if (aligned > start) {
	    munmap(start, static_cast<size_t>(aligned - start));
	}
	if (end > aligned + length) {
	    munmap(aligned + length, static_cast<size_t>(end - (aligned + length)));
	}
	start = aligned;
	adviseWholeUse(start, length);
    }
    return start;
}

#endif

/* A small block of size bytes from the allocator from, or null. */
char *allocate(size_t size, SmallBlocks from) {
    return from == SmallBlocks::TCL ? Tcl_AttemptAlloc(static_cast<unsigned>(size))
				    : static_cast<char *>(std::malloc(size));
}

} // namespace

bool takeBlock(Block *block, size_t size, SmallBlocks from, unsigned ways) {
    freeBlock(block);
    block->small = from;
    size = size ? size : 1;
    /* The room for a huge page more keeps the mapping's length in range
     * where size_t is no wider than the limit. */
    if (size > MAX_BUFFER_BYTES || size > SIZE_MAX - (size_t(4) << 20)) {
	return false;
    }
#if VEXRAW_MAPS_BLOCKS
    if ((ways & BLOCK_MAPPED) && size >= MAPPED_BLOCK_BYTES) {
	block->data = mapBlock(size, (ways & BLOCK_HUGE_PAGES) != 0);
	block->mapped = block->data != nullptr;
	block->size = block->data ? size : 0;
	return block->data != nullptr;
    }
#else
    (void)ways;
#endif
    block->data = allocate(size, from);
    block->size = block->data ? size : 0;
    return block->data != nullptr;
}

bool growBlock(Block *block, size_t size, unsigned ways) {
    if (block->data == nullptr) {
	return takeBlock(block, size, block->small, ways);
    }
    size = size ? size : 1;
    if (size > MAX_BUFFER_BYTES || size > SIZE_MAX - (size_t(4) << 20)) {
	return false;
    }
#if VEXRAW_MAPS_BLOCKS
    if (block->mapped) {
	const size_t old = mappedLength(block->size), length = mappedLength(size);
	if (length != old) {
	    void *p = mremap(block->data, old, length, MREMAP_MAYMOVE);
	    if (p == MAP_FAILED) {
		return false;
	    }
	    block->data = static_cast<char *>(p);
	}
	block->size = size;
	if (ways & BLOCK_HUGE_PAGES) {
	    adviseWholeUse(block->data, length);
	}
	return true;
    }
    if ((ways & BLOCK_MAPPED) && size >= MAPPED_BLOCK_BYTES) {
	Block grown;
	if (!takeBlock(&grown, size, block->small, ways)) {
	    return false;
	}
	std::memcpy(grown.data, block->data, block->size < size ? block->size : size);
	freeBlock(block);
	*block = grown;
	return true;
    }
#else
    (void)ways;
#endif
    char *grown = block->small == SmallBlocks::TCL
	    ? Tcl_AttemptRealloc(block->data, static_cast<unsigned>(size))
	    : static_cast<char *>(std::realloc(block->data, size));
    if (grown == nullptr) {
	return false;
    }
    block->data = grown;
    block->size = size;
    return true;
}

void freeBlock(Block *block) {
    if (block->data != nullptr) {
#if VEXRAW_MAPS_BLOCKS
	if (block->mapped) {
	    munmap(block->data, mappedLength(block->size));
	} else
#endif
	    if (block->small == SmallBlocks::TCL) {
	    Tcl_Free(block->data);
	} else {
	    std::free(block->data);
	}
    }
    block->data = nullptr;
    block->size = 0;
    block->mapped = false;
}

} // namespace vexraw
