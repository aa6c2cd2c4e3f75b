/*
 * sample_stats.h --
 *
 *	The figures of the kept samples: per-channel statistics over a
 *	region, histograms and percentiles, over the finite samples, in
 *	double precision from the stored values; the extremes and the
 *	percentiles that are one sample's also as that sample exactly (the
 *	64-bit integers a double may round).
 */

#ifndef VEXRAW_SAMPLE_STATS_H
#define VEXRAW_SAMPLE_STATS_H

#include <cstdint>

#include "kept_image.h"

namespace vexraw {

/* The statistics of each channel of the region, into out[0..nChans-1]. */
void regionStats(const KeptImage &img, const Region &region, ChannelStats *out);

/*
 * The counts of bins equal bins from lo to hi (lo < hi) of the finite
 * samples of one channel, into counts[0..bins-1]: bin i holds
 * lo + i*w <= v < lo + (i+1)*w, the last bin also v = hi; samples outside
 * lo..hi are not counted. Bounds equal in double precision put every
 * sample equal to them in the middle bin.
 */
void channelHistogram(const KeptImage &img, int channel, int bins, double lo, double hi,
	long long *counts);

/*
 * The value below which p percent (0 to 100) of the finite samples of
 * one channel lie: the samples sorted, the one at rank p/100 * (n - 1),
 * interpolated linearly between neighbouring ranks (in double
 * precision). NaN when the channel has no finite sample. Where the value
 * is one sample's (no interpolation), *exact, when given, is set to that
 * sample's key.
 */
double channelPercentile(const KeptImage &img, int channel, double p,
	SampleKey *exact = nullptr);

/* The stored sample of an ordered key (SampleKey, ChannelStats' minKey and
 * maxKey) as Tcl shows it: integers exactly, whatever their width. */
Tcl_Obj *sampleKeyObj(const KeptImage &img, uint64_t key);

} // namespace vexraw

#endif
