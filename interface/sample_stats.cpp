/*
 * sample_stats.cpp --
 *
 *	Statistics, histograms and percentiles of the kept samples. Each
 *	loop is instantiated per sample type and walks one channel's samples
 *	of a row, a pixel step apart, whatever the interleave; the samples
 *	are never copied.
 */

#include "sample_stats.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "sample_types.h"
#include "sample_words.h"
#include "shared_work.h"

namespace vexraw {

namespace {

/*
 * The ordered key of a sample: unsigned, in the order of the values, so
 * that a percentile can be selected digit by digit. Floats and doubles
 * by their bits (sign flipped, negative values inverted), signed
 * integers offset by their sign bit.
 */
template <class T> struct KeyOf;
template <> struct KeyOf<float> {
    typedef uint32_t K;
    static K key(float v) {
	uint32_t b;
	std::memcpy(&b, &v, sizeof b);
	return (b & 0x80000000u) ? ~b : b | 0x80000000u;
    }
    static float value(K k) {
	uint32_t b = (k & 0x80000000u) ? k & 0x7fffffffu : ~k;
	float v;
	std::memcpy(&v, &b, sizeof v);
	return v;
    }
};
template <> struct KeyOf<double> {
    typedef uint64_t K;
    static K key(double v) {
	uint64_t b;
	std::memcpy(&b, &v, sizeof b);
	return (b >> 63) ? ~b : b | (uint64_t(1) << 63);
    }
    static double value(K k) {
	uint64_t b = (k >> 63) ? k & ~(uint64_t(1) << 63) : ~k;
	double v;
	std::memcpy(&v, &b, sizeof v);
	return v;
    }
};
template <class T> struct IntegerKey {
    typedef std::make_unsigned_t<T> K;
    static constexpr K offset = std::is_signed_v<T> ? K(K(1) << (sizeof(T) * 8 - 1)) : K(0);
    static K key(T v) { return static_cast<K>(static_cast<K>(v) ^ offset); }
    static T value(K k) { return static_cast<T>(static_cast<K>(k ^ offset)); }
};
template <> struct KeyOf<uint8_t> : IntegerKey<uint8_t> {};
template <> struct KeyOf<uint16_t> : IntegerKey<uint16_t> {};
template <> struct KeyOf<int8_t> : IntegerKey<int8_t> {};
template <> struct KeyOf<int16_t> : IntegerKey<int16_t> {};
template <> struct KeyOf<int32_t> : IntegerKey<int32_t> {};
template <> struct KeyOf<uint32_t> : IntegerKey<uint32_t> {};
template <> struct KeyOf<int64_t> : IntegerKey<int64_t> {};
template <> struct KeyOf<uint64_t> : IntegerKey<uint64_t> {};

/* True for the types whose extremes a double does not hold exactly: 64-bit integers. */
template <class T> constexpr bool wideInteger = std::is_integral_v<T> && sizeof(T) == 8;

/* The figures of one channel over one row of a region; of 64-bit
 * integers the keys of its extremes as well (their doubles may round). */
struct RowPartial {
    long long n, nan, posinf, neginf, nodata;
    double mean, m2, min, max;
    uint64_t minKey, maxKey;
};

/* The running figures of one channel: Chan's merge of row partials. */
struct Running {
    long long n = 0, nan = 0, posinf = 0, neginf = 0, nodata = 0;
    double mean = 0.0, m2 = 0.0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    uint64_t minKey = 0, maxKey = 0;

    /* Folds in the figures of the next row. Rows are folded in the order
     * of the region, whoever measured them, so that the rounding of the
     * mean and the deviation is that of one thread. Of equal extremes
     * (0 and -0) the earlier stays, as a row's own loop keeps it. */
    void add(const RowPartial &p) {
	nan += p.nan;
	nodata += p.nodata;
	posinf += p.posinf;
	neginf += p.neginf;
	min = p.min < min ? p.min : min;
	max = p.max > max ? p.max : max;
	if (p.n == 0) {
	    return;
	}
	minKey = n == 0 || p.minKey < minKey ? p.minKey : minKey;
	maxKey = n == 0 || p.maxKey > maxKey ? p.maxKey : maxKey;
	const long long total = n + p.n;
	const double delta = p.mean - mean;
	mean += delta * static_cast<double>(p.n) / static_cast<double>(total);
	m2 += p.m2 + delta * delta * static_cast<double>(n) * static_cast<double>(p.n)
		/ static_cast<double>(total);
	n = total;
    }
};

/*
 * rowFigures --
 *	The figures of one channel of the count pixels at x, step samples
 *	apart, into *out: a first pass for the classes, the extremes and the
 *	sum of the finite samples, a second, still in cache, for the squared
 *	deviations from the row's mean. Under SCALED each finite sample is
 *	taken times factor (a power of two) for the mean and the deviations;
 *	the classes and extremes are those of the samples. No-data samples
 *	are counted apart and left out of every figure.
 */
template <class T, bool SCALED> void rowFigures(const T *x, size_t step, size_t count,
	double factor, const KeptNodata<T> &nd, RowPartial *out) {
    auto sampleAt = [&](size_t i) {
	const double v = static_cast<double>(x[i * step]);
	if constexpr (SCALED) {
	    return v * factor;
	} else {
	    return v;
	}
    };
    long long n = 0, nan = 0, pos = 0, neg = 0, none = 0;
    uint64_t minKey = ~uint64_t(0), maxKey = 0;
    double sum = 0.0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < count; i++) {
	const double v = static_cast<double>(x[i * step]);
	if (nd.is(x[i * step])) {
	    none++;
	    continue;
	}
	if constexpr (isFloating<T>) {
	    if (!std::isfinite(v)) {
		nan += std::isnan(v);
		pos += v > 0;
		neg += v < 0;
		continue;
	    }
	}
	n++;
	sum += sampleAt(i);
	lo = v < lo ? v : lo;
	hi = v > hi ? v : hi;
	if constexpr (wideInteger<T>) {
	    const uint64_t key = KeyOf<T>::key(x[i * step]);
	    minKey = key < minKey ? key : minKey;
	    maxKey = key > maxKey ? key : maxKey;
	}
    }
    const double mean = n ? sum / static_cast<double>(n) : 0.0;
    double m2 = 0.0;
    for (size_t i = 0; i < count; i++) {
	if (nd.is(x[i * step])) {
	    continue;
	}
	if constexpr (isFloating<T>) {
	    if (!std::isfinite(x[i * step])) {
		continue;
	    }
	}
	const double v = sampleAt(i);
	m2 += (v - mean) * (v - mean);
    }
    *out = RowPartial{n, nan, pos, neg, none, mean, m2, lo, hi, minKey, maxKey};
}

/*
 * True for the stored types whose sums and squares can leave the double
 * range or fall below its normal numbers: doubles. (A float's square is
 * below 1e78 and above 1e-90, a 32-bit integer's below 1e19.)
 */
template <class T> constexpr bool mayLeaveDoubleRange = std::is_same_v<T, double>;

/*
 * needsScaling --
 *	True when a channel's mean or deviation, folded from the samples as
 *	they are, is not to be trusted: an overflow made it infinite or NaN,
 *	or the squared deviations of samples that differ fell below the
 *	normal doubles.
 */
bool needsScaling(const Running &r) {
    return r.n > 0 && (!std::isfinite(r.mean) || !std::isfinite(r.m2)
	    || (r.m2 < std::numeric_limits<double>::min() && r.min < r.max));
}

/*
 * scaleFor --
 *	The power of two that brings the largest magnitude of a channel's
 *	finite samples (lo..hi) into 0.5..1 (at most 2^1023, for samples
 *	below the normal doubles). Samples times it, and figures divided by
 *	it, change only by the power of two, where no overflow is possible.
 */
double scaleFor(double lo, double hi) {
    int e;
    std::frexp(std::fmax(std::fabs(lo), std::fabs(hi)), &e);
    return std::ldexp(1.0, -e < 1023 ? -e : 1023);
}

/* Rows whose partials are held at once: a few megabytes at most. */
constexpr size_t STATS_WINDOW_BYTES = size_t(4) << 20;

/*
 * selectRank --
 *	The key of the sample of rank k (0-based) among the finite samples
 *	of channel ch, found without a copy of them: one pass per 16-bit digit of the
 *	key, most significant first, counting only the samples that share
 *	the digits found so far. *same is set to the number of samples of
 *	rank above k that equal it (so rank k + 1 is the same value when
 *	*same > 0).
 */
template <class T> uint64_t selectRank(const KeptImage &img, int ch, long long k,
	long long *same, SharedWork &work) {
    typedef typename KeyOf<T>::K K;
    constexpr int BITS = sizeof(K) * 8;
    constexpr int DIGIT = BITS < 16 ? BITS : 16;
    constexpr size_t DIGITS = size_t(1) << DIGIT;
    const size_t workers = static_cast<size_t>(work.workers());
    /* Each worker counts into its own digits; the sums are exact. */
    std::vector<long long> counts(DIGITS * workers);
    K prefix = 0;
    int known = 0; /* key bits found, from the top */
    const int width = img.desc.width;
    const size_t height = static_cast<size_t>(img.desc.height);
    const size_t step = img.pixelStep();
    const size_t perItem = rowsPerItem(static_cast<size_t>(width) * sizeof(T) * step);
    long long rank = k;
    const KeptNodata<T> nd(img);
    while (known < BITS) {
	std::fill(counts.begin(), counts.end(), 0);
	const int shift = BITS - known - DIGIT;
	work.runRows(height, perItem, [&](size_t y0, size_t y1, int w) {
	    long long *own = counts.data() + static_cast<size_t>(w) * DIGITS;
	    for (size_t y = y0; y < y1; y++) {
		const T *x = img.channelRow<T>(static_cast<int>(y), ch);
		for (int i = 0; i < width; i++) {
		    const T v = x[static_cast<size_t>(i) * step];
		    if (nd.is(v)) {
			continue;
		    }
		    if constexpr (isFloating<T>) {
			if (!std::isfinite(v)) {
			    continue;
			}
		    }
		    const K key = KeyOf<T>::key(v);
		    if (known > 0 && (key >> (BITS - known)) != (prefix >> (BITS - known))) {
			continue;
		    }
		    own[(key >> shift) & ((K(1) << (DIGIT - 1) << 1) - 1)]++;
		}
	    }
	});
	for (size_t w = 1; w < workers; w++) {
	    for (size_t d = 0; d < DIGITS; d++) {
		counts[d] += counts[w * DIGITS + d];
	    }
	}
	size_t d = 0;
	/* The last digit bounds the search of counts a stopped pass left
	 * unfinished (sharedWorkStop). */
	while (d + 1 < DIGITS && rank >= counts[d]) {
	    rank -= counts[d];
	    d++;
	}
	prefix = static_cast<K>(prefix | (static_cast<K>(d) << shift));
	known += DIGIT;
	*same = counts[d] - rank - 1;
    }
    return static_cast<uint64_t>(prefix);
}

} // namespace

/*
 * The figures of each channel of a region, folded from the rows' partials
 * in row order, so that they do not depend on the thread count. A double
 * channel whose figures overflowed (or whose deviation fell below the
 * normal doubles) is measured again with its samples scaled by a power of
 * two (scaleFor): its mean and deviation are then those of the scaled
 * samples, scaled back. Every other channel keeps the figures of its
 * samples as they are.
 */
void regionStats(const KeptImage &img, const Region &r, ChannelStats *out) {
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const int C = img.desc.nChans;
	const size_t nc = static_cast<size_t>(C), step = img.pixelStep();
	const size_t cols = static_cast<size_t>(r.x1 - r.x0);
	const size_t height = static_cast<size_t>(r.y1 - r.y0);
	const size_t rowBytes = cols * sizeof(T) * nc;
	SharedWork work(rowBytes * height);
	/* The rows are measured window by window into their own partials,
	 * which are then folded in row order. */
	const size_t windowCap = STATS_WINDOW_BYTES / (nc * sizeof(RowPartial));
	const size_t window = windowCap < 1 ? 1 : windowCap < height ? windowCap : height;
	const size_t perItem = rowsPerItem(rowBytes);
	std::vector<RowPartial> partials(window * nc);
	const KeptNodata<T> nd(img);
	auto measure = [&](auto scaled, const double *factor, Running *run) {
	    constexpr bool SCALED = decltype(scaled)::value;
	    for (size_t top = 0; top < height; top += window) {
		const size_t rows = height - top < window ? height - top : window;
		work.runRows(rows, perItem, [&](size_t j0, size_t end, int) {
		    for (size_t j = j0; j < end; j++) {
			const int y = r.y0 + static_cast<int>(top + j);
			for (int k = 0; k < C; k++) {
			    rowFigures<T, SCALED>(img.channelRow<T>(y, k)
					    + static_cast<size_t>(r.x0) * step,
				    step, cols, factor ? factor[k] : 1.0, nd,
				    &partials[j * nc + static_cast<size_t>(k)]);
			}
		    }
		});
		for (size_t j = 0; j < rows; j++) {
		    for (size_t k = 0; k < nc; k++) {
			run[k].add(partials[j * nc + k]);
		    }
		}
	    }
	};
	std::vector<Running> run(nc);
	measure(std::false_type{}, nullptr, run.data());
	std::vector<double> mean(nc), stddev(nc);
	for (size_t k = 0; k < nc; k++) {
	    mean[k] = run[k].mean;
	    stddev[k] = std::sqrt(run[k].m2 / static_cast<double>(run[k].n));
	}
	if constexpr (mayLeaveDoubleRange<T>) {
	    bool any = false;
	    std::vector<double> factor(nc);
	    for (size_t k = 0; k < nc; k++) {
		any = any || needsScaling(run[k]);
		factor[k] = scaleFor(run[k].min, run[k].max);
	    }
	    if (any) {
		std::vector<Running> scaled(nc);
		measure(std::true_type{}, factor.data(), scaled.data());
		for (size_t k = 0; k < nc; k++) {
		    if (!needsScaling(run[k])) {
			continue;
		    }
		    /* The mean lies within the extremes and the deviation
		     * below the largest magnitude; the bounds keep a rounding
		     * of the scaled figures from overflowing at the top of
		     * the range. */
		    const double m = scaled[k].mean / factor[k];
		    const double sd = std::sqrt(scaled[k].m2 / static_cast<double>(scaled[k].n))
			    / factor[k];
		    mean[k] = std::fmin(std::fmax(m, run[k].min), run[k].max);
		    stddev[k] = std::fmin(sd, std::fmax(std::fabs(run[k].min),
			    std::fabs(run[k].max)));
		}
	    }
	}
	const double nan = std::numeric_limits<double>::quiet_NaN();
	for (size_t k = 0; k < nc; k++) {
	    const bool any = run[k].n > 0;
	    out[k].min = any ? run[k].min : nan;
	    out[k].max = any ? run[k].max : nan;
	    out[k].mean = any ? mean[k] : nan;
	    out[k].stddev = any ? stddev[k] : nan;
	    out[k].count = run[k].n;
	    out[k].nan = run[k].nan;
	    out[k].posinf = run[k].posinf;
	    out[k].neginf = run[k].neginf;
	    out[k].nodata = run[k].nodata;
	    out[k].exactExtremes = any && wideInteger<T>;
	    out[k].minKey = run[k].minKey;
	    out[k].maxKey = run[k].maxKey;
	}
	return 0;
    });
}

void channelHistogram(const KeptImage &img, int ch, int bins, double lo, double hi,
	long long *counts) {
    std::fill(counts, counts + bins, 0);
    /* Halves, so that the span of two finite bounds cannot overflow. */
    const double base = lo * 0.5, span = hi * 0.5 - lo * 0.5;
    withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const size_t step = img.pixelStep();
	const size_t width = static_cast<size_t>(img.desc.width);
	const size_t height = static_cast<size_t>(img.desc.height);
	const size_t rowBytes = width * sizeof(T) * static_cast<size_t>(img.desc.nChans);
	const size_t perItem = rowsPerItem(rowBytes);
	SharedWork work(rowBytes * height);
	const size_t nBins = static_cast<size_t>(bins);
	const KeptNodata<T> nd(img);
	/* Worker 0 counts into counts, the others into their own bins; the
	 * sums are exact, so the counts are those of one thread. */
	std::vector<long long> others(nBins * static_cast<size_t>(work.workers() - 1));
	work.runRows(height, perItem, [&](size_t y0, size_t y1, int w) {
	    long long *own = w == 0 ? counts : others.data() + static_cast<size_t>(w - 1) * nBins;
	    for (size_t y = y0; y < y1; y++) {
		const T *x = img.channelRow<T>(static_cast<int>(y), ch);
		for (size_t i = 0; i < width; i++) {
		    const double v = static_cast<double>(x[i * step]);
		    if (!(v >= lo && v <= hi) || nd.is(x[i * step])) {
			continue; /* outside, NaN or no data */
		    }
		    /* 0 to bins; bounds equal in double precision (a constant
		     * channel too large to widen by 0.5) give the middle bin. */
		    const double at = span > 0.0 ? (v * 0.5 - base) / span * bins : 0.5 * bins;
		    const long long b = at >= bins ? bins - 1
			    : at > 0.0 ? static_cast<long long>(at) : 0;
		    own[b]++;
		}
	    }
	});
	for (size_t i = 0; i < others.size(); i++) {
	    counts[i % nBins] += others[i];
	}
	return 0;
    });
}

double channelPercentile(const KeptImage &img, int ch, double p, SampleKey *exact) {
    std::vector<ChannelStats> whole(static_cast<size_t>(img.desc.nChans));
    if (img.wholeStatsKnown) {
	whole[ch] = img.wholeStats[ch];
    } else {
	regionStats(img, Region{0, 0, img.desc.width, img.desc.height}, whole.data());
    }
    const long long n = whole[ch].count;
    if (n == 0) {
	return std::numeric_limits<double>::quiet_NaN();
    }
    const double pos = p / 100.0 * static_cast<double>(n - 1);
    long long k = static_cast<long long>(std::floor(pos));
    k = k > n - 1 ? n - 1 : k;
    const double frac = pos - static_cast<double>(k);
    return withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	typedef typename KeyOf<T>::K K;
	long long same = 0;
	SharedWork work(img.lay.imageBytes);
	const uint64_t keyA = selectRank<T>(img, ch, k, &same, work);
	const double a = static_cast<double>(KeyOf<T>::value(static_cast<K>(keyA)));
	if (frac == 0.0 || k + 1 >= n || same > 0) {
	    if (exact != nullptr) {
		exact->known = true;
		exact->key = keyA;
	    }
	    return a;
	}
	const double b = static_cast<double>(
		KeyOf<T>::value(static_cast<K>(selectRank<T>(img, ch, k + 1, &same, work))));
	/* Neighbours of opposite signs far from zero have no finite
	 * difference; their weighted sum is finite, and none other takes it,
	 * so that every other value keeps the rounding of a + frac * (b - a). */
	const double span = b - a;
	return std::isfinite(span) ? a + frac * span : a * (1.0 - frac) + b * frac;
    });
}

Tcl_Obj *sampleKeyObj(const KeptImage &img, uint64_t key) {
    return withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	return sampleObj(KeyOf<T>::value(static_cast<typename KeyOf<T>::K>(key)));
    });
}

} // namespace vexraw
