/*
 * owned_block.h --
 *
 *	A block of memory from Tcl's allocator that frees itself, so that the
 *	reader's and the writer's buffers are released on every way out of a
 *	call, error paths included.
 */

#ifndef VEXRAW_OWNED_BLOCK_H
#define VEXRAW_OWNED_BLOCK_H

#include <tcl.h>

namespace vexraw {

class OwnedBlock {
public:
    OwnedBlock() = default;
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;
    ~OwnedBlock() { reset(nullptr); }

    /* The block, or null. */
    char *get() const { return block_; }
    template <class T> T *as() const { return reinterpret_cast<T *>(block_); }

    /* Frees the block held, if any, and takes ownership of block. */
    void reset(char *block) {
	if (block_ != nullptr) {
	    Tcl_Free(block_);
	}
	block_ = block;
    }

    /*
     * Replaces the held block by a grown copy from Tcl_AttemptRealloc.
     * Returns false, keeping the old block, when the memory cannot be had.
     */
    bool grow(char *grown) {
	if (grown == nullptr) {
	    return false;
	}
	block_ = grown;
	return true;
    }

private:
    char *block_ = nullptr;
};

} // namespace vexraw

#endif
