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

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexraw {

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
     * Has every thread run work(its number) and returns at once; wait()
     * returns when all have finished. One piece of work at a time.
     */
    void dispatch(const std::function<void(int)> &work);
    void wait();

private:
    void serve(int number);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    std::function<void(int)> work_;
    unsigned long long round_ = 0; /* work handed out so far */
    int busy_ = 0;                 /* threads still on the current work */
    bool closing_ = false;
};

} // namespace vexraw

#endif
