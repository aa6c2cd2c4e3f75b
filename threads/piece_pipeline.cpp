/*
 * piece_pipeline.cpp --
 *
 *	The slots and turns of the mapping pass, under one lock.
 */

#include "piece_pipeline.h"

#include "work_team.h"

namespace vexraw {

// Shares numbered pieces among threads through a ring of slots, piece p using slot p modulo the
// slot count. take claims a piece and waits for its slot, made posts the outcome, and await
// collects it or hands an unclaimed piece to its caller. release must follow ascending order,
// since it sets the limit that take tests.
PiecePipeline::PiecePipeline(size_t pieces, int slots)
	: pieces_(pieces), slots_(slots < 1 ? 1 : slots > MAX_SLOTS ? MAX_SLOTS : slots) {
    for (int i = 0; i < MAX_SLOTS; i++) {
	slotPiece_[i] = -1;
	slotFailed_[i] = false;
    }
}

template <class P> void PiecePipeline::spinFor(std::unique_lock<std::mutex> &lock, P ready) {
    const SpinClock::time_point until = spinEnd();
    while (!ready()) {
	// Read under the lock, so any event after ready() failed changes the count and ends the spin.
	const unsigned seen = events_.load(std::memory_order_relaxed);
	lock.unlock();
	const bool changed = spinUntil(
		[&] { return events_.load(std::memory_order_acquire) != seen; }, until);
	lock.lock();
	if (!changed) {
	    return;
	}
    }
}

bool PiecePipeline::take(size_t *piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || next_ >= pieces_) {
	return false;
    }
    const size_t mine = next_++;
    const size_t slot = mine % static_cast<size_t>(slots_);
    // With 2 slots, piece 3 waits until released_ reaches 2, when piece 1 has left slot 1.
    auto free = [&] { return stopped_ || mine < released_ + static_cast<size_t>(slots_); };
    spinFor(lock, free);
    slotFreed_[slot].wait(lock, free);
    if (stopped_) {
	return false;
    }
    *piece = mine;
    return true;
}

void PiecePipeline::made(size_t piece, bool ok) {
    bool wake;
    {
	std::lock_guard<std::mutex> lock(mutex_);
	const size_t slot = piece % static_cast<size_t>(slots_);
	slotPiece_[slot] = static_cast<long long>(piece);
	slotFailed_[slot] = !ok;
	events_.fetch_add(1, std::memory_order_release);
	// Compared under the lock that await holds from setting awaited_ until it sleeps, so the
	// wakeup cannot be lost.
	wake = awaited_ == static_cast<long long>(piece);
    }
    if (wake) {
	pieceMade_.notify_one();
    }
}

PiecePipeline::Turn PiecePipeline::await(size_t piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t slot = piece % static_cast<size_t>(slots_);
    spinFor(lock, [&] {
	return slotPiece_[slot] == static_cast<long long>(piece) || next_ == piece;
    });
    for (;;) {
	if (slotPiece_[slot] == static_cast<long long>(piece)) {
	    awaited_ = -1;
	    return slotFailed_[slot] ? FAILED : READY;
	}
	// No thread has claimed this piece, so the caller makes it instead of sleeping.
	if (next_ == piece) {
	    next_++;
	    awaited_ = -1;
	    return MAKE_IT;
	}
	awaited_ = static_cast<long long>(piece);
	pieceMade_.wait(lock);
    }
}

void PiecePipeline::release(size_t piece) {
    const size_t slot = piece % static_cast<size_t>(slots_);
    {
	std::lock_guard<std::mutex> lock(mutex_);
	slotPiece_[slot] = -1;
	released_ = piece + 1;
	events_.fetch_add(1, std::memory_order_release);
    }
    /* The slot is free for the piece slots places later. */
    slotFreed_[slot].notify_all();
}

void PiecePipeline::stop() {
    {
	std::lock_guard<std::mutex> lock(mutex_);
	stopped_ = true;
	// Ends a spin in take, which then sees stopped_ and gives up its claimed piece.
	events_.fetch_add(1, std::memory_order_release);
    }
    for (int i = 0; i < slots_; i++) {
	slotFreed_[i].notify_all();
    }
    pieceMade_.notify_all();
}

} // namespace vexraw
