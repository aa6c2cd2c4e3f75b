/*
 * work_team.h --
 *
 *	The threads of one read. They are started by the read that needs them
 *	and joined before it returns, so that between calls the process holds
 *	no thread of the extension (a program may fork, or count on a quiet
 *	process); in between they serve every pass of the read, since starting
 *	a thread costs tens of microseconds. They run the sample loops and the
 *	base library's positional reads, never Tcl or Tk.
 *
 *	The rule of every piece of code a worker runs: it takes nothing from
 *	the heap (no new or malloc, no std::vector, std::function or
 *	exception, no thread_local variable of the extension, whose storage
 *	the C library takes from the heap at a thread's first touch), only
 *	memory that the calling thread took before the dispatch. The C
 *	library gives each thread that allocates or frees an arena of its own,
 *	64 MiB of address space kept for the life of the process after the
 *	thread has ended: a read on eight threads would leave half a gigabyte
 *	behind it, and a host under an address-space limit without room for
 *	its next image. The threads' stacks are the team's own, mapped before
 *	and unmapped after them, so that the C library keeps no cache of them
 *	either. test_worker_heap (tests/hostile) holds the workers to it.
 */

#ifndef VEXRAW_WORK_TEAM_H
#define VEXRAW_WORK_TEAM_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vexraw {

/*
 * How long a wait inside a read spins before it sleeps. Those waits are
 * short (a piece mapped, a slot put, a pass handed out), while a thread
 * put to sleep takes tens of microseconds to be woken, on a virtual
 * machine more than the wait itself.
 */
constexpr int SPIN_MICROSECONDS = 200;

using SpinClock = std::chrono::steady_clock;

/* The end of a spin that starts now. */
inline SpinClock::time_point spinEnd() {
    return SpinClock::now() + std::chrono::microseconds(SPIN_MICROSECONDS);
}

/*
 * spinUntil --
 *
 *	Polls ready() until it answers true or the time until has come (by
 *	default SPIN_MICROSECONDS from now), telling the processor each time
 *	that it spins. Returns ready()'s last answer.
 */
template <class F> bool spinUntil(F ready, SpinClock::time_point until = spinEnd()) {
    for (;;) {
	for (int i = 0; i < 64; i++) {
	    if (ready()) {
		return true;
	    }
#if defined(__x86_64__) || defined(__i386__)
	    _mm_pause();
#endif
	}
	if (SpinClock::now() >= until) {
	    return ready();
	}
    }
}

/*
 * The stack of a worker. The deepest path a worker takes (a pass's loop,
 * a row kernel, a positional read into the C library) needs about 20 KB
 * by the compiler's -fstack-usage; the rest is margin, and the static
 * thread-local storage of the process, which the C library places at the
 * top of the stack. Pages never touched cost no memory.
 */
constexpr size_t WORKER_STACK_BYTES = size_t(256) << 10;

class WorkTeam {
public:
    WorkTeam() = default;
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;
    ~WorkTeam();

    /*
     * Starts up to extra threads, numbered 1 .. extra (the caller is worker
     * 0), which wait for work, on stacks mapped here. A thread the system
     * refuses (or whose stack it cannot map) is simply not there: the work
     * must be shared out so that any number of workers completes it.
     * Returns the number of threads started.
     */
    int start(int extra);

    /* The threads started. */
    int size() const { return static_cast<int>(threads_.size()); }

    /*
     * Offers work to the threads and returns at once: each thread that
     * comes to it before wait() runs work(its number). wait() closes the
     * offer and returns when the threads that took it have finished; so
     * the work must be shared out such that the caller's own call of it
     * completes what no thread took, and a thread that a busy machine
     * wakes late costs the read nothing. One piece of work at a time.
     * After the last (last set), the threads end, and no more work can
     * be handed out. The work is not copied (each thread's copy would
     * take memory on that thread): the caller keeps it until wait() has
     * returned, which a temporary would not, so none is taken.
     */
    template <class F> void dispatch(F &work, bool last = false) {
	post(&callWork<F>, &work, last);
    }
    template <class F> void dispatch(const F &&work, bool last = false) = delete;
    void wait();

private:
    typedef void (*WorkCall)(void *work, int number);
    template <class F> static void callWork(void *work, int number) {
	(*static_cast<F *>(work))(number);
    }
    /* What a thread starts with: its team and number. */
    struct Start {
	WorkTeam *team;
	int number;
    };
    static void *threadMain(void *start);
    void post(WorkCall call, void *work, bool last);
    void serve(int number);

    std::vector<pthread_t> threads_;
    std::vector<Start> starts_;
    void *stacks_ = nullptr;                   /* the threads' stacks, one mapping */
    size_t stacksBytes_ = 0;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    WorkCall call_ = nullptr;                  /* the current work */
    void *work_ = nullptr;
    /* Changed under the lock, read without it by a thread that spins. */
    std::atomic<unsigned long long> round_{0}; /* work handed out so far */
    std::atomic<int> busy_{0};                 /* threads still on the current work */
    std::atomic<bool> closing_{false};
    bool open_ = false;                        /* the current work may be taken */
    bool last_ = false;                        /* the current work is the last */
};

} // namespace vexraw

#endif
