/*
 * block_memory.h --
 *
 *	Where the extension's blocks come from and go back to: the one place
 *	that decides, by size, between a small block from an allocator and a
 *	large one mapped from the system, and that gives each back the way it
 *	came.
 */

#ifndef VEXRAW_BLOCK_MEMORY_H
#define VEXRAW_BLOCK_MEMORY_H

#include <cstddef>

/*
 * Whether large blocks are mapped: on Linux, but not under
 * AddressSanitizer, whose allocator puts poisoned bytes around every
 * block, so that a sanitized test or fuzz run sees a write past a
 * buffer's end that a page-rounded mapping would hide.
 */
#if defined(__SANITIZE_ADDRESS__)
#define VEXRAW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXRAW_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && !defined(VEXRAW_ADDRESS_SANITIZER)
#define VEXRAW_MAPS_BLOCKS 1
#else
#define VEXRAW_MAPS_BLOCKS 0
#endif

namespace vexraw {

/*
 * Blocks of this size and more, where the caller allows, are mapped from
 * the system where it can
 * (Linux), each its own mapping, unmapped when freed. The C library
 * raises its threshold for mapping a block to the size of every mapped
 * block freed (up to 32 MiB) and from then on serves blocks of that size
 * from its heap, whose top it keeps: a loop of reads of every size would
 * otherwise leave its largest heap behind in the host's address space.
 */
constexpr size_t MAPPED_BLOCK_BYTES = size_t(1) << 20;

/* The allocator of the blocks too small to map. */
enum class SmallBlocks : unsigned char {
    TCL, /* Tcl_AttemptAlloc and friends: the extension's usual blocks */
    C,   /* malloc: blocks a thread frees when it ends, after Tcl's end of it */
};

/* How a block may be taken. */
enum BlockWays : unsigned {
    BLOCK_MAPPED = 1,     /* mapped when large: a whole image's samples or buffers */
    BLOCK_HUGE_PAGES = 2, /* a large mapped one advised for huge pages */
};

/* The ways of a whole image's block, advised for huge pages or not. */
inline unsigned hugeWays(bool hugePages) {
    return BLOCK_MAPPED | (hugePages ? unsigned(BLOCK_HUGE_PAGES) : 0u);
}

/* A block as it was taken, so that it goes back the same way. */
struct Block {
    char *data = nullptr;
    size_t size = 0;     /* bytes asked for */
    bool mapped = false; /* its own mapping, of size rounded up to pages */
    SmallBlocks small = SmallBlocks::TCL;
};

/*
 * Frees *block, if it holds one, and takes one of size bytes (at least 1,
 * at most MAX_BUFFER_BYTES) in its place: with BLOCK_MAPPED in ways a
 * large one is mapped, any other from the allocator from. A mapped one
 * with BLOCK_HUGE_PAGES is advised for huge pages and, when it is large
 * enough for them, starts on a huge-page boundary. Returns false, *block
 * then empty, when the memory cannot be had.
 */
bool takeBlock(Block *block, size_t size, SmallBlocks from, unsigned ways);

/*
 * Grows *block to size bytes (at most MAX_BUFFER_BYTES), its contents
 * kept, taken as takeBlock takes one with ways. Returns false, *block
 * then as it was, when the memory cannot be had.
 */
bool growBlock(Block *block, size_t size, unsigned ways);

/* Gives *block back the way it was taken; *block is then empty. */
void freeBlock(Block *block);

} // namespace vexraw

#endif
