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
#include <type_traits>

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
 * shortTablesWanted --
 *
 *	True when mapping this many samples per channel of T through the
 *	gamma table pays for per-channel byte tables: shorts only.
 */
template <class T> bool shortTablesWanted(const RowMapping &m, size_t samplesPerChannel) {
    return std::is_same_v<T, uint16_t> && m.gammaTable
	    && samplesPerChannel >= SHORT_TABLE_MIN_SAMPLES;
}

/*
 * buildShortTables --
 *
 *	Fills C byte tables at tables (C * SHORT_TABLE_VALUES bytes, owned by
 *	the caller) from the coefficients and the gamma table, and has the
 *	mapping look its short samples up there from now on.
 */
template <int C> void buildShortTables(RowMapping *m, unsigned char *tables) {
    for (int k = 0; k < C; k++) {
	buildShortGammaTable(oneChannel(m->mapping, k), m->gammaTable,
		tables + k * SHORT_TABLE_VALUES);
    }
    m->shortTables = tables;
}

/*
 * mapSampleRow --
 *
 *	Maps the count samples of a row (whole pixels from channel 0) to 8
 *	bits: through the byte tables of a short mapping that has them,
 *	otherwise sample by sample by convertRow.
 */
template <int C, class T> void mapSampleRow(const RowMapping &m, const T *row,
	unsigned char *out, size_t count) {
    if constexpr (std::is_same_v<T, uint16_t>) {
	if (m.shortTables) {
	    lookupShortRow<C>(row, out, count, m.shortTables);
	    return;
	}
    }
    convertRow<C>(row, out, count, m.mapping, m.gammaTable);
}

} // namespace vexraw

#endif
