// The team of a read: work offered to its threads is done by whoever comes
// before wait(), and never by a thread that comes after; the last work
// ends the threads.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "../work_team.h"

using namespace vexraw;

namespace {

TEST(WorkTeam, WorkIsTakenOnlyBeforeTheWaitEnds) {
    WorkTeam team;
    const int started = team.start(3);
    std::atomic<int> late{0}, byThreads{0};
    for (int round = 0; round < 200; round++) {
	std::atomic<bool> over{false};
	std::atomic<size_t> next{0};
	std::vector<int> done(64, 0);
	auto work = [&](int w) {
	    if (over.load()) {
		late++;
	    }
	    for (size_t i; (i = next.fetch_add(1)) < done.size();) {
		done[i]++;
		if (w != 0) {
		    byThreads++;
		}
	    }
	};
	team.dispatch(work, round == 199);
	work(0);
	team.wait();
	over.store(true);
	for (size_t i = 0; i < done.size(); i++) {
	    ASSERT_EQ(done[i], 1) << "item " << i << " of round " << round;
	}
    }
    EXPECT_EQ(late.load(), 0) << "a thread ran work after its wait ended";
    if (started == 0) {
	EXPECT_EQ(byThreads.load(), 0);
    }
}

TEST(WorkTeam, NoThreadsMeansTheCallerDoesItAll) {
    WorkTeam team;
    int calls = 0;
    auto work = [&](int) { calls++; };
    team.dispatch(work);
    team.wait();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(team.size(), 0);
}

} // namespace
