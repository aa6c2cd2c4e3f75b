/*
 * owned_block.h --
 *
 *	A block of memory that frees itself, the way it was taken, so that
 *	the reader's and the writer's buffers are released on every way out
 *	of a call, error paths included.
 */

#ifndef VEXRAW_OWNED_BLOCK_H
#define VEXRAW_OWNED_BLOCK_H

#include "block_memory.h"

namespace vexraw {

class OwnedBlock {
public:
    OwnedBlock() = default;
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;
    ~OwnedBlock() { freeBlock(&block_); }

    /* The block, or null. */
    char *get() const { return block_.data; }
    template <class T> T *as() const { return reinterpret_cast<T *>(block_.data); }

    /*
     * Frees the block held, if any, and takes one of size bytes: from
     * Tcl's allocator, or mapped when large and ways allow (takeBlock).
     * Returns false, holding none, when the memory cannot be had.
     */
    bool take(size_t size, unsigned ways) {
	return takeBlock(&block_, size, SmallBlocks::TCL, ways);
    }

    /*
     * Grows the held block to size bytes, its contents kept (it may move),
     * taken as take takes one with ways. Returns false, keeping the old
     * block, when the memory cannot be had.
     */
    bool grow(size_t size, unsigned ways) { return growBlock(&block_, size, ways); }

    /* Frees the block held, if any. */
    void reset() { freeBlock(&block_); }

private:
    Block block_;
};

} // namespace vexraw

#endif
