/*
 * piece_pipeline.h --
 *
 *	The order of the mapping pass: pieces of the region are made (read and
 *	mapped to 8 bits) by any worker, into a ring of slots, and put into
 *	the photo by the interpreter's thread alone, one after the other. A
 *	worker waits for its piece's slot to be put before it makes the piece;
 *	the interpreter's thread makes a piece itself when no worker has taken
 *	it yet, so that with no workers at all it makes and puts every piece
 *	in turn.
 */

#ifndef VEXRAW_PIECE_PIPELINE_H
#define VEXRAW_PIECE_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vexraw {

class PiecePipeline {
public:
    /* The most slots of a ring. */
    static constexpr int MAX_SLOTS = 32;

    /* A pipeline of pieces 0 .. pieces - 1 over slots (1 .. MAX_SLOTS) slots. */
    PiecePipeline(size_t pieces, int slots);
    PiecePipeline(const PiecePipeline &) = delete;
    PiecePipeline &operator=(const PiecePipeline &) = delete;

    /*
     * For a worker: takes the next piece not yet taken and waits until
     * its slot (piece % slots) is free. Returns false when every piece is
     * taken or the pipeline has stopped.
     */
    bool take(size_t *piece);

    /* The piece is made (ok) or could not be (its data ended). */
    void made(size_t piece, bool ok);

    enum Turn { READY, FAILED, MAKE_IT };
    /*
     * For the interpreter's thread, in order of the pieces: waits until
     * the piece is made; READY or FAILED then. When no worker has taken it,
     * takes it and answers MAKE_IT: the caller makes it (its slot is free)
     * and calls made().
     */
    Turn await(size_t piece);

    /* For the interpreter's thread: the piece is put; its slot is free. */
    void release(size_t piece);

    /* Ends the pipeline: workers take no more pieces and stop waiting. */
    void stop();

private:
    /* Spins, the lock let go, until ready() (checked under the lock at
     * every change of the state) or the spin's time is up. */
    template <class P> void spinFor(std::unique_lock<std::mutex> &lock, P ready);

    /* Every wait has a condition of its own, so that an event wakes only
     * the thread it concerns: a slot freed, the worker of the piece
     * waiting for it; a piece made, the interpreter's thread if it waits
     * for that piece. */
    std::mutex mutex_;
    std::atomic<unsigned> events_{0}; /* changes of the state so far */
    std::condition_variable slotFreed_[MAX_SLOTS];
    std::condition_variable pieceMade_;
    long long awaited_ = -1; /* the piece the interpreter's thread waits for */
    size_t pieces_;
    int slots_;
    size_t next_ = 0;      /* the next piece to take */
    size_t released_ = 0;  /* pieces put so far */
    bool stopped_ = false;
    long long slotPiece_[MAX_SLOTS]; /* the piece made in a slot, or -1 */
    bool slotFailed_[MAX_SLOTS];
};

} // namespace vexraw

#endif
