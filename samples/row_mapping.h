/*
 * row_mapping.h --
 *
 *	How the stored samples of each channel reach 8 bits, shared by the
 *	format's read and by the Tcl interface's map: the range each channel
 *	is normalised over, the per-channel scale and offset computed from
 *	it, the gamma table, the byte tables of large gamma-corrected short
 *	reads, and the mapping of one row through all of these.
 */

#ifndef VEXRAW_ROW_MAPPING_H
#define VEXRAW_ROW_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "curve_rows.h"
#include "gamma.h"
#include "sample_kernels.h"
#include "sample_mapping.h"

namespace vexraw {

/* The most channels an image has. */
constexpr int MAX_CHANNELS = MAP_CHANNELS;

/*
 * The mapping of one image's samples. Not copyable: gammaTable points
 * into table.
 */
struct RowMapping {
    SampleMapping mapping;
    const float *gammaTable = nullptr;       /* null: convert without the table */
    unsigned char *shortTables = nullptr;    /* null, or C tables of SHORT_TABLE_VALUES */
    float table[GAMMA_TABLE_SIZE];
    /* A curve other than linear: its table (the gamma in it), which then
     * takes the gamma table's place; channel k's at curveTable + k *
     * curveStride (a stride of 0: one table for all), a node's entries at
     * its index shifted by curveShift (curveLookup). */
    const float *curveTable = nullptr;
    int32_t curveStride = 0;
    int curveShift = 0;
    std::vector<float> curveTables;
    /* Shorts under histeq: channel k's byte of each normalised short at
     * k * SHORT_TABLE_VALUES, from which the short byte tables are built
     * whatever the image's size. */
    std::vector<unsigned char> shortCurveBytes;

    RowMapping() = default;
    RowMapping(const RowMapping &) = delete;
    RowMapping &operator=(const RowMapping &) = delete;
};

/* Starting values of the measured extremes: any measured sample replaces them. */
inline void resetExtremes(float *maxVals, float *minVals, int nChans) {
    for (int k = 0; k < nChans; k++) {
	minVals[k] = 1e30f;
	maxVals[k] = -1e30f;
    }
}

/*
 * True when a given -min or -max is not zero (a NaN counts as not zero):
 * both then replace the measured range.
 */
inline bool rangeGiven(float minVal, float maxVal) {
    return minVal != 0.0f || maxVal != 0.0f;
}

/*
 * setMappingRange --
 *
 *	The range each channel is normalised over, written over the measured
 *	values in minVals/maxVals: 0 to 255 under nomap; otherwise channel k's
 *	givenMin[k] and givenMax[k] together when either is not zero (a NaN
 *	counts as not zero); otherwise the measured values stay.
 */
inline void setMappingRange(bool nomap, const float *givenMin, const float *givenMax,
	int nChans, float *minVals, float *maxVals) {
    for (int k = 0; k < nChans; k++) {
	if (nomap) {
	    minVals[k] = 0.0f;
	    maxVals[k] = 255.0f;
	} else if (rangeGiven(givenMin[k], givenMax[k])) {
	    minVals[k] = givenMin[k];
	    maxVals[k] = givenMax[k];
	}
    }
}

/*
 * setCoefficients --
 *
 *	The per-channel mapping of the normalisation, computed once from the
 *	mapping range: shorts to 0..65535, every other type by the float rule
 *	to 0..1, in the precision and through the loops that setChannelRange
 *	and choosePath settle. Equal bounds give an infinite scale, as IEEE
 *	754 divides.
 */
template <class T, int C> void setCoefficients(const float *minVals, const float *maxVals,
	RowMapping *m) {
    const float span = std::is_same_v<T, uint16_t> ? 65535.0f : 1.0f;
    for (int k = 0; k < C; k++) {
	setChannelRange(m->mapping, k, minVals[k], maxVals[k], span);
    }
    choosePath(m->mapping, C);
}

/*
 * prepareGamma --
 *
 *	Checks the gamma and, when the samples are to go through the table
 *	(a valid gamma other than exactly 1.0), builds it and points
 *	gammaTable at it; otherwise gammaTable is null. Returns false for an
 *	invalid gamma, which the caller reports.
 */
inline bool prepareGamma(float gamma, RowMapping *m) {
    m->gammaTable = nullptr;
    if (!gammaIsValid(gamma)) {
	return false;
    }
    if (!(gamma == 1.0f)) {
	/* Only then is the table used: its 256 powers cost a small read
	 * as much as its samples. */
	buildGammaTable(gamma, m->table);
	m->gammaTable = m->table;
    }
    return true;
}

/*
 * prepareStretch --
 *
 *	For a curve other than linear and histeq, builds its table with the
 *	gamma (buildCurveTable) and points curveTable at it; a linear curve
 *	leaves the mapping to the gamma table. Histeq is prepared from the
 *	samples (prepareHistEq).
 */
inline void prepareStretch(int stretch, double param, float gamma, RowMapping *m) {
    m->curveTable = nullptr;
    if (stretch == STRETCH_LINEAR || stretch == STRETCH_HISTEQ) {
	return;
    }
    m->curveTables.assign(CURVE_TABLE_SIZE, 0.0f);
    buildCurveTable(stretch, param, gamma, m->curveTables.data());
    m->curveTable = m->curveTables.data();
    m->curveStride = 0;
    m->curveShift = 0;
}

/*
 * prepareHistEq --
 *
 *	Builds a histogram-equalising table for each of the C channels from
 *	bins[k] (buildHistEqTable), with the gamma, and points curveTable at
 *	the first.
 */
template <int C> void prepareHistEq(const HistEqBins *bins, float gamma, RowMapping *m,
	const ShortHistEq *shorts = nullptr) {
    m->curveTables.assign(static_cast<size_t>(C) * HISTEQ_TABLE_SIZE, 0.0f);
    for (int k = 0; k < C; k++) {
	buildHistEqTable(bins[k], gamma, m->curveTables.data() + k * HISTEQ_TABLE_SIZE);
    }
    m->curveTable = m->curveTables.data();
    m->curveStride = C > 1 ? HISTEQ_TABLE_SIZE : 0;
    m->curveShift = 1;
    m->shortCurveBytes.clear();
    if (shorts) {
	m->shortCurveBytes.resize(static_cast<size_t>(C) * SHORT_TABLE_VALUES);
	for (int k = 0; k < C; k++) {
	    buildShortHistEqBytes(shorts[k], gamma, m->shortCurveBytes.data() + k * SHORT_TABLE_VALUES);
	}
    }
}

/*
 * shortTablesWanted --
 *
 *	True when mapping this many samples per channel of T through the
 *	gamma or curve table pays for per-channel byte tables: shorts only.
 */
template <class T> bool shortTablesWanted(const RowMapping &m, size_t samplesPerChannel) {
    return std::is_same_v<T, uint16_t> && (!m.shortCurveBytes.empty()
	    || ((m.gammaTable || m.curveTable) && samplesPerChannel >= SHORT_TABLE_MIN_SAMPLES));
}

/*
 * sameShortTableInputs --
 *
 *	True when a short byte table built for the one-channel mapping a and
 *	gamma table ga is the one of b and gb: every input of
 *	buildShortGammaTable agrees, floats told by their bits.
 */
inline bool sameShortTableInputs(const SampleMapping &a, const float *ga, const SampleMapping &b,
	const float *gb) {
    return std::memcmp(&a.scale[0], &b.scale[0], sizeof a.scale[0]) == 0
	    && std::memcmp(&a.offset[0], &b.offset[0], sizeof a.offset[0]) == 0
	    && std::memcmp(&a.wideScale[0], &b.wideScale[0], sizeof a.wideScale[0]) == 0
	    && std::memcmp(&a.wideOffset[0], &b.wideOffset[0], sizeof a.wideOffset[0]) == 0
	    && a.wide[0] == b.wide[0] && a.path == b.path && a.shortsFit == b.shortsFit
	    && std::memcmp(ga, gb, GAMMA_TABLE_SIZE * sizeof(float)) == 0;
}

/*
 * keptShortTable --
 *
 *	The byte table of channel k's one-channel mapping one and the gamma
 *	table: the one the thread built last for channel k when its inputs
 *	are the same, else built anew (buildShortGammaTable) and kept in its
 *	place. A read of a series of images over one range and gamma (a
 *	given -min and -max, or images of the same extremes) then builds its
 *	tables once, where each build costs about as much as looking up a
 *	quarter of a million samples. The tables are kept per thread (the
 *	threads of several interpreters may read at once), on the heap,
 *	taken at a thread's first build; only the thread that sets a read up
 *	builds them. Returns the table, valid until the thread's next call.
 */
inline const unsigned char *keptShortTable(int k, const SampleMapping &one,
	const float *gammaTable) {
    struct Kept {
	bool filled[MAX_CHANNELS];
	SampleMapping mapping[MAX_CHANNELS];
	float gamma[MAX_CHANNELS][GAMMA_TABLE_SIZE];
	unsigned char bytes[MAX_CHANNELS][SHORT_TABLE_VALUES];
    };
    thread_local std::unique_ptr<Kept> kept;
    if (!kept) {
	kept.reset(new Kept());
    }
    Kept &t = *kept;
    if (!t.filled[k] || !sameShortTableInputs(t.mapping[k], t.gamma[k], one, gammaTable)) {
	t.filled[k] = false;
	buildShortGammaTable(one, gammaTable, t.bytes[k]);
	t.mapping[k] = one;
	std::memcpy(t.gamma[k], gammaTable, sizeof t.gamma[k]);
	t.filled[k] = true;
    }
    return t.bytes[k];
}

/*
 * buildShortTables --
 *
 *	Fills C byte tables at tables (C * SHORT_TABLE_VALUES bytes, owned by
 *	the caller) from the coefficients and the gamma table, copied from
 *	those the thread kept when they are the same (keptShortTable), and
 *	has the mapping look its short samples up there from now on. Under a
 *	curve, from its table (buildShortCurveTable), which is not kept.
 */
template <int C> void buildShortTables(RowMapping *m, unsigned char *tables) {
    for (int k = 0; k < C && !m->shortCurveBytes.empty(); k++) {
	const SampleMapping one = oneChannel(m->mapping, k);
	const unsigned char *curve = m->shortCurveBytes.data() + k * SHORT_TABLE_VALUES;
	if (one.path == MapPath::WIDE) {
	    lookUpShortCurve<true>(one, curve, tables + k * SHORT_TABLE_VALUES);
	} else {
	    lookUpShortCurve<false>(one, curve, tables + k * SHORT_TABLE_VALUES);
	}
    }
    for (int k = 0; k < C && m->curveTable && m->shortCurveBytes.empty(); k++) {
	buildShortCurveTable(oneChannel(m->mapping, k), m->curveTable + k * m->curveStride,
		tables + k * SHORT_TABLE_VALUES, m->curveShift);
    }
    for (int k = 0; k < C && !m->curveTable; k++) {
	std::memcpy(tables + k * SHORT_TABLE_VALUES,
		keptShortTable(k, oneChannel(m->mapping, k), m->gammaTable), SHORT_TABLE_VALUES);
    }
    m->shortTables = tables;
}

/*
 * mapSampleRow --
 *
 *	Maps the count samples of a row (whole pixels from channel 0) to 8
 *	bits: through the byte tables of a short mapping that has them,
 *	otherwise sample by sample by convertCurveRow under a curve, else by
 *	convertRow.
 */
template <int C, class T> void mapSampleRow(const RowMapping &m, const T *row,
	unsigned char *out, size_t count) {
    if constexpr (std::is_same_v<T, uint16_t>) {
	if (m.shortTables) {
	    lookupShortRow<C>(row, out, count, m.shortTables);
	    return;
	}
    }
    if (m.curveTable) {
	convertCurveRow<C>(row, out, count, m.mapping, m.curveTable, m.curveStride, m.curveShift);
	return;
    }
    convertRow<C>(row, out, count, m.mapping, m.gammaTable);
}

} // namespace vexraw

#endif
