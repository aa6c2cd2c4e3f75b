/*
 * work_team.h --
 *
 *	The threads of one read. They are started by the call that needs them
 *	and joined before it returns, so that between calls the process holds
 *	no thread of the extension (a program may fork, or count on a quiet
 *	process). They run the sample loops and the base library's positional
 *	reads, never Tcl or Tk.
 */

#ifndef VEXRAW_WORK_TEAM_H
#define VEXRAW_WORK_TEAM_H

#include <functional>
#include <thread>
#include <vector>

namespace vexraw {

class WorkTeam {
public:
    WorkTeam() = default;
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;
    ~WorkTeam() { join(); }

    /*
     * Starts up to extra threads, thread i running work(i) for i from 1
     * (the caller is worker 0). A thread the system refuses is simply not
     * there: the work must be shared out so that any number of workers
     * completes it. Returns the number of threads started.
     */
    int start(int extra, const std::function<void(int)> &work);

    /* Waits for every thread started to end. */
    void join();

private:
    std::vector<std::thread> threads_;
};

} // namespace vexraw

#endif
