/*
 * lane_switch.h --
 *
 *	Which instruction-set lanes the row loops may take. Every lane gives
 *	the bytes of the portable loops, so the switch changes only the speed:
 *	the benchmark measures what each set of lanes gains, and tests check
 *	that the pictures do not change. A build with VEX_NO_SIMD has no
 *	lanes at all.
 */

#ifndef VEXRAW_LANE_SWITCH_H
#define VEXRAW_LANE_SWITCH_H

#include <atomic>

namespace vexraw {

enum LaneSet { LANES_SSE2 = 1, LANES_AVX2 = 2 };

/* The lanes allowed, LANES_SSE2 | LANES_AVX2 unless turned off. */
inline std::atomic<int> &allowedLanes() {
    static std::atomic<int> allowed{LANES_SSE2 | LANES_AVX2};
    return allowed;
}

/* True when the set of lanes may be used. The AVX2 float lanes count
 * as on only with the SSE2 lanes. */
inline bool lanesOn(LaneSet set) {
    const int allowed = allowedLanes().load(std::memory_order_relaxed);
    return (allowed & set) != 0 && (allowed & LANES_SSE2) != 0;
}

/* Allows the SSE2 lanes and the AVX2 lanes, or not; for the reads that follow. */
inline void allowLanes(bool sse2, bool avx2) {
    allowedLanes().store((sse2 ? LANES_SSE2 : 0) | (avx2 ? LANES_AVX2 : 0),
	    std::memory_order_relaxed);
}

} // namespace vexraw

#endif
