/*
 * work_team.cpp --
 *
 *	Starting, feeding and joining the threads of one read.
 */

#include "work_team.h"

#include <new>
#include <system_error>

namespace vexraw {

int WorkTeam::start(int extra) {
#if defined(VEX_NO_THREADS)
    (void)extra;
    return 0;
#else
    try {
	threads_.reserve(static_cast<size_t>(extra > 0 ? extra : 0));
	for (int i = 1; i <= extra; i++) {
	    threads_.emplace_back(&WorkTeam::serve, this, i);
	}
    } catch (const std::system_error &) {
	/* No more threads to be had: the ones running do the work. */
    } catch (const std::bad_alloc &) {
    }
    return size();
#endif
}

void WorkTeam::serve(int number) {
    unsigned long long seen = 0;
    auto posted = [&] {
	return closing_.load(std::memory_order_acquire)
		|| round_.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
	spinUntil(posted);
	std::unique_lock<std::mutex> lock(mutex_);
	posted_.wait(lock, posted);
	if (closing_.load()) {
	    return;
	}
	seen = round_.load();
	const bool last = last_;
	if (!open_) {
	    /* Done without this thread. */
	    if (last) {
		return;
	    }
	    continue;
	}
	busy_.fetch_add(1);
	const std::function<void(int)> work = work_;
	lock.unlock();
	work(number);
	if (busy_.fetch_sub(1) == 1) {
	    /* Under the lock, so that a wait() that has seen work still
	     * running is asleep already and hears it. */
	    lock.lock();
	    lock.unlock();
	    finished_.notify_one();
	}
	if (last) {
	    return;
	}
    }
}

void WorkTeam::dispatch(const std::function<void(int)> &work, bool last) {
    if (threads_.empty()) {
	return;
    }
    {
	std::lock_guard<std::mutex> lock(mutex_);
	work_ = work;
	last_ = last;
	open_ = true;
	round_.fetch_add(1);
    }
    posted_.notify_all();
}

void WorkTeam::wait() {
    if (threads_.empty()) {
	return;
    }
    {
	std::lock_guard<std::mutex> lock(mutex_);
	open_ = false;
    }
    auto done = [&] { return busy_.load(std::memory_order_acquire) == 0; };
    if (spinUntil(done)) {
	return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, done);
}

WorkTeam::~WorkTeam() {
    {
	std::lock_guard<std::mutex> lock(mutex_);
	closing_.store(true);
    }
    posted_.notify_all();
    for (std::thread &t : threads_) {
	t.join();
    }
}

} // namespace vexraw
