/*
 * work_team.h --
 *
 *	The threads of one read. They are started by the read that needs them
 *	and joined before it returns, so that between calls the process holds
 *	no thread of the extension (a program may fork, or count on a quiet
 *	process); in between they serve every pass of the read, since starting
 *	a thread costs tens of microseconds. They run the sample loops and the
 *	base library's positional reads, never Tcl or Tk.
 */

#ifndef VEXRAW_WORK_TEAM_H
#define VEXRAW_WORK_TEAM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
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

class WorkTeam {
public:
    WorkTeam() = default;
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;
    ~WorkTeam();

    /*
     * Starts up to extra threads, numbered 1 .. extra (the caller is worker
     * 0), which wait for work. A thread the system refuses is simply not
     * there: the work must be shared out so that any number of workers
     * completes it. Returns the number of threads started.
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
     * be handed out.
     */
    void dispatch(const std::function<void(int)> &work, bool last = false);
    void wait();

private:
    void serve(int number);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    std::function<void(int)> work_;
    /* Changed under the lock, read without it by a thread that spins. */
    std::atomic<unsigned long long> round_{0}; /* work handed out so far */
    std::atomic<int> busy_{0};                 /* threads still on the current work */
    std::atomic<bool> closing_{false};
    bool open_ = false;                        /* the current work may be taken */
    bool last_ = false;                        /* the current work is the last */
};

} // namespace vexraw

#endif
