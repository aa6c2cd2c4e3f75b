/*
 * work_team.cpp --
 *
 *	Starting, feeding and joining the threads of one read.
 */

#include "work_team.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace vexraw {

/*
 * WorkTeam::start --
 *
 *	Everything the threads need is taken here, on the calling thread:
 *	their start records and handles, and one mapping of their stacks,
 *	each with an inaccessible page below it, so that a stack overflow
 *	faults instead of writing into the neighbour's. Address space that
 *	cannot be had gives fewer threads (half as many each time), never a
 *	failed read.
 */
int WorkTeam::start(int extra) {
#if defined(VEX_NO_THREADS)
    (void)extra;
    return 0;
#else
    if (extra <= 0 || !threads_.empty()) {
	return size();
    }
    try {
	threads_.reserve(static_cast<size_t>(extra));
	starts_.reserve(static_cast<size_t>(extra));
    } catch (const std::bad_alloc &) {
	return 0;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    const size_t each = page + WORKER_STACK_BYTES;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_STACK)
    flags |= MAP_STACK;
#endif
    void *stacks = MAP_FAILED;
    for (; extra > 0; extra /= 2) {
	stacks = mmap(nullptr, each * static_cast<size_t>(extra), PROT_READ | PROT_WRITE, flags,
		-1, 0);
	if (stacks != MAP_FAILED) {
	    break;
	}
    }
    if (stacks == MAP_FAILED) {
	return 0;
    }
    stacks_ = stacks;
    stacksBytes_ = each * static_cast<size_t>(extra);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
	return 0;
    }
    for (int i = 1; i <= extra; i++) {
	char *low = static_cast<char *>(stacks) + static_cast<size_t>(i - 1) * each;
	mprotect(low, page, PROT_NONE);
	pthread_t thread;
	starts_.push_back(Start{this, i});
	if (pthread_attr_setstack(&attr, low + page, WORKER_STACK_BYTES) != 0
		|| pthread_create(&thread, &attr, &WorkTeam::threadMain, &starts_.back()) != 0) {
	    /* No more threads to be had: the ones running do the work. */
	    starts_.pop_back();
	    break;
	}
	threads_.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    return size();
#endif
}

void *WorkTeam::threadMain(void *start) {
    const Start *s = static_cast<const Start *>(start);
    s->team->serve(s->number);
    return nullptr;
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
	const WorkCall call = call_;
	void *const work = work_;
	lock.unlock();
	call(work, number);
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

void WorkTeam::post(WorkCall call, void *work, bool last) {
    if (threads_.empty()) {
	return;
    }
    {
	std::lock_guard<std::mutex> lock(mutex_);
	call_ = call;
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

/*
 * Joined threads have left their stacks (the C library keeps nothing in
 * a stack it was given), which go back to the system here.
 */
WorkTeam::~WorkTeam() {
    {
	std::lock_guard<std::mutex> lock(mutex_);
	closing_.store(true);
    }
    posted_.notify_all();
    for (pthread_t t : threads_) {
	pthread_join(t, nullptr);
    }
    if (stacks_) {
	munmap(stacks_, stacksBytes_);
    }
}

} // namespace vexraw
