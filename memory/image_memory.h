/*
 * image_memory.h --
 *
 *	The sizes of the reader's buffers, and the working blocks a thread
 *	keeps between its reads.
 */

#ifndef VEXRAW_IMAGE_MEMORY_H
#define VEXRAW_IMAGE_MEMORY_H

#include <cstddef>

#include "../description/block_memory.h"

namespace vexraw {

/*
 * The first buffer for the samples of a stream whose length is not known
 * holds this many bytes (or the rows that reach past them), doubled as
 * the data arrive: a header that claims far more than comes costs no more
 * memory than the data that came, and is refused for the short stream,
 * not for the memory it claims, however little address space is left.
 */
constexpr size_t FIRST_LOAD_BYTES = size_t(1) << 20;

/*
 * The blocks a thread keeps between its reads, and the largest it keeps:
 * a read holds at most two working blocks at once (the samples of a small
 * file or stream read once, and the buffers of the pass at work, 6 MiB
 * for a 4096 x 4096 read on eight threads: a fresh mapping of them would
 * cost that read 1.5 ms of page faults).
 */
constexpr int KEPT_BLOCKS = 2;
constexpr size_t KEPT_BLOCK_BYTES = size_t(8) << 20;

/*
 * A working block of one read. A fresh block of a megabyte or more is a
 * fresh mapping (takeBlock) and costs a page fault per page, more than a
 * small read's own work: so a block of up to KEPT_BLOCK_BYTES is one the
 * thread keeps for its next reads (taken anew when too small, freed when
 * the thread ends); a larger one, or one wanted while the kept ones are
 * in use, is taken and freed as usual, and a larger one frees the kept
 * blocks not in use first.
 */
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    /* Gives the block back to the thread, or frees it. */
    ~ReadBuffer();

    /* A block of size bytes (at least 1), in place of any taken before,
     * a large one not kept advised for huge pages with hugePages; null
     * when the memory cannot be had. */
    unsigned char *take(size_t size, bool hugePages = false);
    unsigned char *data() const { return block_; }

private:
    void give();

    unsigned char *block_ = nullptr;
    Block own_;     /* the block when it is not one the thread keeps */
    int kept_ = -1; /* the thread's block it is, or -1 */
};

} // namespace vexraw

#endif
