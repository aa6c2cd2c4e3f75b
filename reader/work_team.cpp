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
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
	posted_.wait(lock, [&] { return closing_ || round_ != seen; });
	if (closing_) {
	    return;
	}
	seen = round_;
	const std::function<void(int)> work = work_;
	lock.unlock();
	work(number);
	lock.lock();
	if (--busy_ == 0) {
	    finished_.notify_one();
	}
    }
}

void WorkTeam::dispatch(const std::function<void(int)> &work) {
    if (threads_.empty()) {
	return;
    }
    {
	std::lock_guard<std::mutex> lock(mutex_);
	work_ = work;
	busy_ = size();
	round_++;
    }
    posted_.notify_all();
}

void WorkTeam::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0; });
}

WorkTeam::~WorkTeam() {
    {
	std::lock_guard<std::mutex> lock(mutex_);
	closing_ = true;
    }
    posted_.notify_all();
    for (std::thread &t : threads_) {
	t.join();
    }
}

} // namespace vexraw
