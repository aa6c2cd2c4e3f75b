/*
 * shared_work.h --
 *
 *	The threads of one command on the kept samples: the reader's team,
 *	sized by the reader's thread policy, started by the command and
 *	joined before it returns. The threads run sample loops only, never
 *	Tcl or Tk, and take nothing from the heap (the rule of work_team.h):
 *	every buffer an item writes is taken by the command before run().
 *	How the items are shared out never changes a result, since every
 *	item writes its own partial and the caller merges them in item order.
 */

#ifndef VEXRAW_SHARED_WORK_H
#define VEXRAW_SHARED_WORK_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "../reader/read_tuning.h"
#include "../threads/work_team.h"

namespace vexraw {

/* Rows of kept samples one item of shared work covers, about. */
constexpr size_t SHARED_ITEM_BYTES = size_t(256) << 10;

/*
 * The flags that stop shared work: a thread that runs a pass in the
 * background (vex::raw::open's -command) names the flag that cancels
 * it, and shared work begun on that thread skips the items not yet
 * taken once the flag is set (its results are then not to be used).
 * Kept in a table of their own, without the heap or thread-local storage.
 */
struct StopTable {
    static constexpr int SIZE = 64;
    std::mutex mutex;
    pthread_t threads[SIZE];
    const std::atomic<bool> *flags[SIZE] = {};
};
inline StopTable &stopTable() {
    static StopTable table;
    return table;
}

/* Names the flag that stops the calling thread's shared work (null: none). */
inline void setSharedWorkStop(const std::atomic<bool> *flag) {
    StopTable &t = stopTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    int free = -1;
    for (int i = 0; i < StopTable::SIZE; i++) {
	if (t.flags[i] && pthread_equal(t.threads[i], pthread_self())) {
	    t.flags[i] = flag;
	    return;
	}
	free = !t.flags[i] && free < 0 ? i : free;
    }
    if (flag && free >= 0) {
	t.threads[free] = pthread_self();
	t.flags[free] = flag;
    }
}

/* The flag that stops the calling thread's shared work, or null. */
inline const std::atomic<bool> *sharedWorkStop() {
    StopTable &t = stopTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (int i = 0; i < StopTable::SIZE; i++) {
	if (t.flags[i] && pthread_equal(t.threads[i], pthread_self())) {
	    return t.flags[i];
	}
    }
    return nullptr;
}

class SharedWork {
public:
    /* The team for work over this many sample bytes (threadsForBytes). */
    explicit SharedWork(size_t bytes) : stop_(sharedWorkStop()) {
	team_.start(threadsForBytes(currentReadTuning(), bytes) - 1);
    }

    /* The workers, the calling thread (worker 0) included. */
    int workers() const { return team_.size() + 1; }

    /*
     * Runs item(i, worker) for every i in 0 .. items - 1, each exactly
     * once, on whichever worker takes it first; returns when all are done
     * (or, once the stop flag is set, when the items taken are).
     */
    template <class F> void run(size_t items, F &&item) {
	std::atomic<size_t> next{0};
	auto work = [&](int w) {
	    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
		if (stop_ && stop_->load(std::memory_order_relaxed)) {
		    return;
		}
		item(i, w);
	    }
	};
	team_.dispatch(work);
	work(0);
	team_.wait();
    }

    /*
     * Runs rows(y0, y1, worker) over 0 .. count - 1 in runs of perItem
     * rows (the last run shorter), each run exactly once; returns when all
     * are done.
     */
    template <class F> void runRows(size_t count, size_t perItem, F &&rows) {
	run((count + perItem - 1) / perItem, [&](size_t item, int w) {
	    const size_t y0 = item * perItem;
	    rows(y0, count - y0 < perItem ? count : y0 + perItem, w);
	});
    }

private:
    const std::atomic<bool> *stop_;   /* sharedWorkStop() of the creating thread */
    WorkTeam team_;
};

/* Rows an item of rows of rowBytes each covers: SHARED_ITEM_BYTES' worth. */
inline size_t rowsPerItem(size_t rowBytes) {
    const size_t rows = rowBytes ? SHARED_ITEM_BYTES / rowBytes : 1;
    return rows < 1 ? 1 : rows;
}

} // namespace vexraw

#endif
