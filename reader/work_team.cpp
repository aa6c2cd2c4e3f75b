/*
 * work_team.cpp --
 *
 *	Starting and joining the threads of one read.
 */

#include "work_team.h"

#include <new>
#include <system_error>

namespace vexraw {

int WorkTeam::start(int extra, const std::function<void(int)> &work) {
#if defined(VEX_NO_THREADS)
    (void)extra;
    (void)work;
    return 0;
#else
    int started = 0;
    try {
	threads_.reserve(threads_.size() + static_cast<size_t>(extra > 0 ? extra : 0));
	for (int i = 1; i <= extra; i++) {
	    threads_.emplace_back(work, i);
	    started++;
	}
    } catch (const std::system_error &) {
	/* No more threads to be had: the ones running do the work. */
    } catch (const std::bad_alloc &) {
    }
    return started;
#endif
}

void WorkTeam::join() {
    for (std::thread &t : threads_) {
	if (t.joinable()) {
	    t.join();
	}
    }
    threads_.clear();
}

} // namespace vexraw
