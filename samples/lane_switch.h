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

enum LaneSet { LANES_SSE2 = 1, LANES_AVX2 = 2, LANES_AVX512 = 4 };

/* The lanes allowed, all three sets unless turned off. */
inline std::atomic<int> &allowedLanes() {
    static std::atomic<int> allowed{LANES_SSE2 | LANES_AVX2 | LANES_AVX512};
    return allowed;
}

/* True when the set of lanes may be used. Each set counts as on only with
 * the narrower ones: the AVX2 lanes with the SSE2 ones, the AVX-512
 * lanes with both, so that turning a set off also leaves out what would
 * take its place. */
inline bool lanesOn(LaneSet set) {
    const int allowed = allowedLanes().load(std::memory_order_relaxed);
    const int needed = set | (set - 1);
    return (allowed & needed) == needed;
}

/* Allows each of the three sets of lanes, or not; for the reads that follow. */
inline void allowLanes(bool sse2, bool avx2, bool avx512) {
    allowedLanes().store((sse2 ? LANES_SSE2 : 0) | (avx2 ? LANES_AVX2 : 0)
		    | (avx512 ? LANES_AVX512 : 0),
	    std::memory_order_relaxed);
}

} // namespace vexraw

#endif
