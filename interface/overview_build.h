/*
 * overview_build.h --
 *
 *	The overviews of a plane, every level 1:2^k wanted, made in one pass
 *	over its rows: each sample of level 1:N the one map -subsample N
 *	-average 1 of the whole plane shows, its block's sums added in map's
 *	order from the plane's own samples (a level made of the level below
 *	would not be: means of means). Optionally the plane's range is
 *	measured in the same pass. Makes no Tcl call.
 */

#ifndef VEXRAW_OVERVIEW_BUILD_H
#define VEXRAW_OVERVIEW_BUILD_H

#include <atomic>
#include <cstddef>
#include <vector>

#include "../reader/read_passes.h"
#include "kept_image.h"

namespace vexraw {

/* Overviews go down to the first level of OVERVIEW_LEAST_ROWS rows or
 * fewer (of a square plane, a long side of 128: a fitted view of any
 * plane has its level, and the coarse levels are next to free), and at
 * least to the first whose long side is OVERVIEW_FIT_SIDE or fewer. Not
 * coarser: the pass's bands of rows are the coarsest level's rows, and
 * fewer bands load the threads unevenly (at 32 bands a 4096 x 65536
 * plane's pass took 1.5 x as long as at 512; at 128, 1.05 x). */
constexpr int OVERVIEW_LEAST_ROWS = 128;
constexpr int OVERVIEW_FIT_SIDE = 512;

/* One level to make: its factor (a power of two) and where its samples go. */
struct OverviewLevel {
    int factor;
    char *samples;     /* ceil(h / factor) rows of ceil(w / factor) pixels, top row first */
};

/* What one pass makes of plane img.plane. */
struct OverviewPlan {
    int shown = 1;                     /* the channels of map's -bands it holds */
    int bands[4] = {0, 0, 0, 0};
    std::vector<OverviewLevel> levels; /* ascending factors */
    /* Rows of a band, one thread's: a power of two, the coarsest factor
     * or a multiple of it. */
    int bandRows = 0;
    /* With measure, the extremes of each band of rows, in stored order
     * (overviewBands of them, keptExtremesWords each), for foldKeptRows. */
    bool measure = false;
    std::vector<Extremes> parts;
    std::atomic<size_t> rowsDone{0};   /* rows of the plane passed so far */
};

/* The bytes of level 1:factor of a plane of width x height pixels of
 * shown samples of sampleBytes each; 0 when that does not fit a size_t. */
size_t overviewLevelBytes(int width, int height, int factor, int shown, size_t sampleBytes);

/* The coarsest level 2^k (k >= 1) a pass makes: the first of
 * OVERVIEW_LEAST_ROWS rows or fewer, but no finer than the first whose
 * long side is OVERVIEW_FIT_SIDE or fewer. */
int overviewLeastFactor(int width, int height);

/* The bands of rows of bandRows each that a pass over height rows takes. */
size_t overviewBands(int height, int bandRows);

/*
 * Whether buildOverviewLevels(img, plan) splits a band's columns among
 * threads, which then read the same blocks (the bands being fewer than
 * the threads); otherwise each block is read by one thread, once.
 */
bool overviewBlocksShared(const KeptImage &img, const OverviewPlan &plan);

/*
 * Makes every level of plan from plane img.plane of img (selected, its
 * rows through img.rows or its samples) on the reader's threads, in
 * bands of plan.bandRows rows, each band's rows read in
 * order by one thread (its columns split among threads where the bands
 * are too few); with plan.measure fills plan.parts. The levels' samples
 * and parts must be sized. Safe with a stop flag (setSharedWorkStop):
 * the levels are then not to be used.
 */
void buildOverviewLevels(const KeptImage &img, OverviewPlan *plan);

} // namespace vexraw

#endif
