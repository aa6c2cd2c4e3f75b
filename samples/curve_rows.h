/*
 * curve_rows.h --
 *
 *	The rows of an image mapped through a curve table (stretch_curve.h):
 *	normalised as every row is, then looked up in the table of the
 *	sample's channel; the byte tables of short images under a curve; and
 *	the value each sample is looked up with, which a histogram-equalising
 *	curve is counted from.
 */

#ifndef VEXRAW_CURVE_ROWS_H
#define VEXRAW_CURVE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "curve_lanes_avx2.h"
#include "curve_lanes_avx512.h"
#include "lane_switch.h"
#include "sample_kernels.h"
#include "sample_mapping.h"
#include "stretch_curve.h"

namespace vexraw {

/*
 * keepNonFinite --
 *
 *	The byte of sample v under a curve: b, but 0 for a NaN and -Inf,
 *	which show black under every curve as without one (settleNonFinite
 *	makes them 0 before the curve, and a histogram-equalising curve need
 *	not give 0 at 0). +Inf takes the curve's 1, which every curve keeps.
 */
inline unsigned char keepNonFinite(float v, unsigned char b) {
    return v > -std::numeric_limits<float>::infinity() ? b : 0;
}
inline unsigned char keepNonFinite(uint16_t, unsigned char b) {
    return b;
}

/*
 * mapRowCurve --
 *
 *	As mapRowGamma, through the curve table: lane j of a block reads the
 *	table of its channel, stride entries after the previous channel's (0
 *	when all share one table), a node's entries at its index shifted by
 *	shift (curveLookup). Each block goes in the same passes, so that all
 *	but the table reads vectorise.
 */
template <class T, int C, bool WIDE> inline void mapRowCurve(const T *x, unsigned char *out,
	size_t n, const SampleMapping &m, const float *table, int32_t stride, int shift = 0) {
    const LaneCoefficients<C, WIDE> c = layOut<C, WIDE>(m);
    int32_t base[MAP_BLOCK];
    for (int j = 0; j < MAP_BLOCK; j++) {
	base[j] = laneChannel<C>(j) * stride;
    }
    size_t i = 0;
    for (; i + MAP_BLOCK <= n; i += MAP_BLOCK) {
	T normalised[MAP_BLOCK];
	int32_t index[MAP_BLOCK];
	float frac[MAP_BLOCK], lo[MAP_BLOCK], hi[MAP_BLOCK];
	for (int j = 0; j < MAP_BLOCK; j++) {
	    normalised[j] = normaliseLane<WIDE>(x[i + j], c, j);
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    curvePosition(gammaInput(normalised[j]), &index[j], &frac[j]);
	    index[j] = (index[j] << shift) + base[j];
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    lo[j] = table[index[j]];
	    hi[j] = table[index[j] + 1];
	}
	for (int j = 0; j < MAP_BLOCK; j++) {
	    out[i + j] = keepNonFinite(x[i + j], gammaBlend(lo[j], hi[j], frac[j]));
	}
    }
    for (int j = 0; i < n; i++, j++) {
	out[i] = keepNonFinite(x[i], curveLookup(table + base[j],
		gammaInput(normaliseLane<WIDE>(x[i], c, j)), shift));
    }
}

#if defined(VEXRAW_ROW_LANES_AVX2)
/* The same loop at the width of AVX2: only the instructions differ. */
template <class T, int C, bool WIDE> __attribute__((target("avx2"))) void mapRowCurveAvx2(
	const T *x, unsigned char *out, size_t n, const SampleMapping &m, const float *table,
	int32_t stride, int shift) {
    mapRowCurve<T, C, WIDE>(x, out, n, m, table, stride, shift);
}
#endif

/* mapRowCurve in the precision of the mapping's path, in the widest
 * lanes the processor has and the switch allows: floats in single
 * precision through the gathering lanes of curve_lanes_avx512.h (all of
 * the row) or curve_lanes_avx2.h (their last part block by the loop),
 * the others by the loop itself, at the width of AVX2 where it can. */
template <class T, int C, bool WIDE> void curveRowAt(const T *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table, int32_t stride, int shift) {
#if defined(VEXRAW_ROW_LANES_AVX512)
    if constexpr (std::is_same_v<T, float> && !WIDE) {
	if (lanesOn(LANES_AVX512) && avx512::available()) {
	    avx512::mapCurveBlocks<C>(x, out, n, m, table, stride, shift);
	    return;
	}
    }
#endif
#if defined(VEXRAW_ROW_LANES_AVX2)
    if (lanesOn(LANES_AVX2) && avx2::available()) {
	if constexpr (std::is_same_v<T, float> && !WIDE) {
	    const size_t done = avx2::mapCurveBlocks<C>(x, out, n, m, table, stride, shift);
	    mapRowCurve<T, C, WIDE>(x + done, out + done, n - done, m, table, stride, shift);
	    return;
	}
	mapRowCurveAvx2<T, C, WIDE>(x, out, n, m, table, stride, shift);
	return;
    }
#endif
    mapRowCurve<T, C, WIDE>(x, out, n, m, table, stride, shift);
}

/*
 * convertCurveRow --
 *
 *	Maps n samples of a row (whole pixels, from channel 0) through the
 *	curve tables (mapRowCurve: stride and shift say where each channel's
 *	entries lie) as convertRow does through the gamma table: floats and
 *	shorts as they are, the other types as their floats, bytes copied
 *	unchanged (bytes take no range, and so no curve).
 */
template <int C, class T> void convertCurveRow(const T *x, unsigned char *out, size_t n,
	const SampleMapping &m, const float *table, int32_t stride, int shift = 0) {
    if constexpr (std::is_same_v<T, uint8_t>) {
	std::memcpy(out, x, n);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, uint16_t>) {
	if (m.path == MapPath::WIDE) {
	    curveRowAt<T, C, true>(x, out, n, m, table, stride, shift);
	} else {
	    curveRowAt<T, C, false>(x, out, n, m, table, stride, shift);
	}
    } else {
	constexpr size_t BLOCK = 20 * MAP_BLOCK; /* whole pixels of one and of three channels */
	float f[BLOCK];
	for (size_t i = 0; i < n; i += BLOCK) {
	    const size_t count = n - i < BLOCK ? n - i : BLOCK;
	    for (size_t j = 0; j < count; j++) {
		f[j] = sampleToFloat(x[i + j]);
	    }
	    convertCurveRow<C>(f, out + i, count, m, table, stride, shift);
	}
    }
}

/*
 * buildShortCurveTable --
 *
 *	Fills out[u], for every short u, with the byte that convertCurveRow
 *	gives u in a one-channel image of mapping m through the curve table:
 *	the curve's byte of each normalised short, then each short
 *	normalised as lookUpShortCurve does for the gamma.
 */
inline void buildShortCurveTable(const SampleMapping &m, const float *table,
	unsigned char out[SHORT_TABLE_VALUES], int shift = 0) {
    std::vector<unsigned char> curve(SHORT_TABLE_VALUES);
    for (size_t u = 0; u < SHORT_TABLE_VALUES; u++) {
	curve[u] = curveLookup(table, gammaInput(static_cast<uint16_t>(u)), shift);
    }
    if (m.path == MapPath::WIDE) {
	lookUpShortCurve<true>(m, curve.data(), out);
    } else {
	lookUpShortCurve<false>(m, curve.data(), out);
    }
}

/*
 * curveInput --
 *
 *	The value sample v of channel k is looked up with in the curve table
 *	under mapping m: its normalised value, as mapRowCurve computes it
 *	(shorts normalised to 0..65535, then over 65535; every other type by
 *	the float rule), in the channel's precision.
 */
inline uint16_t normalisedShort(uint16_t v, const SampleMapping &m, int k) {
    return m.wide[k] ? normaliseShortWide(v, m.wideScale[k], m.wideOffset[k])
		     : normaliseShort(v, m.scale[k], m.offset[k]);
}
template <class T> inline float curveInput(T v, const SampleMapping &m, int k) {
    if constexpr (std::is_same_v<T, uint16_t>) {
	return gammaInput(normalisedShort(v, m, k));
    } else {
	const float f = sampleToFloat(v);
	return m.wide[k] ? normaliseFloatWide(f, m.wideScale[k], m.wideOffset[k])
			 : normaliseFloat(f, m.scale[k], m.offset[k]);
    }
}

/* True for a sample that a histogram-equalising curve counts: its float
 * finite (every short is). */
template <class T> inline bool countsForCurve(T v) {
    if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint8_t>) {
	return true;
    } else {
	const float f = sampleToFloat(v);
	return f - f == 0.0f;
    }
}

/*
 * The samples of one channel of shorts that a histogram-equalising curve
 * is made of, by their normalised value (0..65535), with the least and
 * greatest curve input they renormalise over. Shorts take few values, each
 * often, so that their curve jumps at each: it is computed for each value
 * exactly (buildShortHistEqBytes) rather than interpolated in a table.
 */
struct ShortHistEq {
    std::vector<uint64_t> count = std::vector<uint64_t>(SHORT_TABLE_VALUES, 0);
    float lo = 0.0f, hi = 0.0f;
};

/*
 * buildShortHistEqBytes --
 *
 *	out[n], for every normalised short n, is the byte of the curve at
 *	gammaInput(n) over the counted values (their knots renormalised as
 *	countHistEq renormalises), interpolated as buildHistEqTable
 *	interpolates, raised to 1 / gamma and rounded as a table entry is.
 *	Fewer than two samples give the linear curve.
 */
inline void buildShortHistEqBytes(const ShortHistEq &h, float gamma, unsigned char *out) {
    uint64_t n = 0;
    for (uint64_t c : h.count) {
	n += c;
    }
    auto knot = [&](size_t v) { return renormalise(gammaInput(static_cast<uint16_t>(v)), h.lo, h.hi); };
    const double last = static_cast<double>(n) - 1.0;
    size_t next = 0;            /* the first value not yet passed */
    uint64_t atOrBelow = 0;     /* samples of the values passed */
    float greatest = 0.0f;      /* the knot of the last value passed */
    for (size_t u = 0; u < SHORT_TABLE_VALUES; u++) {
	const float q = gammaInput(static_cast<uint16_t>(u));
	double y = q;
	if (n >= 2) {
	    for (; next < SHORT_TABLE_VALUES && (h.count[next] == 0 || knot(next) <= q); next++) {
		if (h.count[next] > 0) {
		    atOrBelow += h.count[next];
		    greatest = knot(next);
		}
	    }
	    if (atOrBelow == 0) {
		y = 0.0;
	    } else if (atOrBelow >= n) {
		y = 1.0;
	    } else if (greatest == q) {
		y = static_cast<double>(atOrBelow - 1) / last;
	    } else {
		/* next is the first counted value above q. */
		const double j = static_cast<double>(atOrBelow - 1);
		const double lo = j / last, hi = (j + 1.0) / last;
		const double slope = (hi - lo)
			/ (static_cast<double>(knot(next)) - static_cast<double>(greatest));
		y = slope * (static_cast<double>(q) - static_cast<double>(greatest)) + lo;
	    }
	}
	const float e = curveEntry(y, gamma);
	out[u] = gammaBlend(e, e, 0.0f);
    }
}

/*
 * countHistEq --
 *
 *	Counts the samples a histogram-equalising curve is made of into
 *	bins[0..C-1]: of every row rowAt(r), r < rows, of perRow samples
 *	(whole pixels of C channels), each sample of channel k that counts
 *	(countsForCurve, and skip(v) false: no-data) by its curve input d
 *	(not a NaN), renormalised over the least and greatest d of its
 *	channel (renormalise). A channel whose d are all equal counts none.
 *	Two passes over the rows: the extremes, then the counts. Shorts are
 *	counted into shorts[k] instead when it is given.
 */
template <class T, int C, class RowAt, class Skip> void countHistEq(const SampleMapping &m,
	RowAt rowAt, size_t rows, size_t perRow, Skip skip, HistEqBins *bins,
	ShortHistEq *shorts = nullptr) {
    float lo[C], hi[C];
    for (int k = 0; k < C; k++) {
	lo[k] = std::numeric_limits<float>::infinity();
	hi[k] = -std::numeric_limits<float>::infinity();
    }
    for (size_t r = 0; r < rows; r++) {
	const T *x = rowAt(r);
	for (size_t i = 0; i < perRow; i += C) {
	    for (int k = 0; k < C; k++) {
		const T v = x[i + k];
		if (countsForCurve(v) && !skip(v)) {
		    const float d = curveInput(v, m, k);
		    lo[k] = d < lo[k] ? d : lo[k];
		    hi[k] = d > hi[k] ? d : hi[k];
		}
	    }
	}
    }
    for (int k = 0; k < C && shorts; k++) {
	shorts[k].lo = lo[k];
	shorts[k].hi = hi[k];
    }
    for (size_t r = 0; r < rows; r++) {
	const T *x = rowAt(r);
	for (size_t i = 0; i < perRow; i += C) {
	    for (int k = 0; k < C; k++) {
		const T v = x[i + k];
		if (hi[k] > lo[k] && countsForCurve(v) && !skip(v)) {
		    if constexpr (std::is_same_v<T, uint16_t>) {
			if (shorts) {
			    shorts[k].count[normalisedShort(v, m, k)]++;
			    continue;
			}
		    }
		    const float d = curveInput(v, m, k);
		    if (d == d) {
			bins[k].add(renormalise(d, lo[k], hi[k]), d);
		    }
		}
	    }
	}
    }
}

} // namespace vexraw

#endif
