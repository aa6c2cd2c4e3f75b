/*
 * zscale.cpp --
 *
 *	The zscale range of the kept samples.
 */

#include "zscale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "sample_types.h"
#include "sample_words.h"

namespace vexraw {

namespace {

/* The figures of the rule, IRAF's defaults. */
constexpr size_t SAMPLES = 1000;
constexpr double CONTRAST = 0.25;
constexpr double MAX_REJECT = 0.5;
constexpr size_t MIN_PIXELS = 5;
constexpr double KREJ = 2.5;
constexpr int MAX_ITERATIONS = 5;

/* True for a sample the range is taken over: finite and not no-data. */
template <class T> bool takes(T v, const KeptNodata<T> &nd) {
    if constexpr (isFloating<T>) {
	if (!std::isfinite(v)) {
	    return false;
	}
    }
    return !nd.is(v);
}

/*
 * The sample the rule fits: every stride-th taken sample of channel ch,
 * row by row from the top, the first SAMPLES of them, sorted.
 */
template <class T> std::vector<T> pickSamples(const KeptImage &img, int ch) {
    const KeptNodata<T> nd(img);
    const int w = img.desc.width, h = img.desc.height;
    const size_t step = img.pixelStep();
    size_t count = 0;
    for (int y = 0; y < h; y++) {
	const T *x = img.channelRow<T>(y, ch);
	for (int i = 0; i < w; i++) {
	    count += takes(x[static_cast<size_t>(i) * step], nd);
	}
    }
    const double ratio = static_cast<double>(count) / static_cast<double>(SAMPLES);
    const size_t stride = ratio > 1.0 ? static_cast<size_t>(ratio) : 1;
    std::vector<T> picked;
    picked.reserve(SAMPLES);
    size_t seen = 0;
    for (int y = 0; y < h && picked.size() < SAMPLES; y++) {
	const T *x = img.channelRow<T>(y, ch);
	for (int i = 0; i < w && picked.size() < SAMPLES; i++) {
	    const T v = x[static_cast<size_t>(i) * step];
	    if (takes(v, nd)) {
		if (seen % stride == 0) {
		    picked.push_back(v);
		}
		seen++;
	    }
	}
    }
    std::sort(picked.begin(), picked.end());
    return picked;
}

/*
 * The median of sorted samples, the mean of the middle two for an even
 * count: in single precision for floats, as numpy takes the mean of
 * floats, else in double.
 */
template <class T> double medianOf(const std::vector<T> &s) {
    const size_t n = s.size(), m = n / 2;
    if (n % 2 == 1) {
	return static_cast<double>(s[m]);
    }
    if constexpr (std::is_same_v<T, float>) {
	return static_cast<double>((s[m - 1] + s[m]) / 2.0f);
    } else {
	return (static_cast<double>(s[m - 1]) + static_cast<double>(s[m])) / 2.0;
    }
}

/* The least-squares line through the points (i, y[i]) not rejected:
 * *slope and *intercept. */
void fitLine(const std::vector<double> &y, const std::vector<bool> &bad, double *slope,
	double *intercept) {
    double n = 0.0, sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < y.size(); i++) {
	if (!bad[i]) {
	    n += 1.0;
	    sx += static_cast<double>(i);
	    sy += y[i];
	}
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < y.size(); i++) {
	if (!bad[i]) {
	    const double dx = static_cast<double>(i) - mx;
	    sxx += dx * dx;
	    sxy += dx * (y[i] - my);
	}
    }
    *slope = sxx > 0.0 ? sxy / sxx : 0.0;
    *intercept = my - *slope * mx;
}

/*
 * zscaleOf --
 *	The rule over sorted samples: the fit, rejection and widening as
 *	astropy's ZScaleInterval does them.
 */
template <class T> void zscaleOf(const std::vector<T> &s, double *lo, double *hi) {
    const size_t npix = s.size();
    *lo = static_cast<double>(s.front());
    *hi = static_cast<double>(s.back());
    const size_t half = static_cast<size_t>(static_cast<double>(npix) * MAX_REJECT);
    const size_t minpix = std::max(MIN_PIXELS, half);
    const size_t ngrow = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(npix) * 0.01));
    std::vector<double> y(npix);
    for (size_t i = 0; i < npix; i++) {
	y[i] = static_cast<double>(s[i]);
    }
    std::vector<bool> bad(npix, false), grown(npix);
    size_t good = npix, lastGood = npix + 1;
    double slope = 0.0, intercept = 0.0;
    for (int it = 0; it < MAX_ITERATIONS; it++) {
	if (good >= lastGood || good < minpix) {
	    break;
	}
	fitLine(y, bad, &slope, &intercept);
	std::vector<double> flat(npix);
	double sum = 0.0, n = 0.0;
	for (size_t i = 0; i < npix; i++) {
	    flat[i] = y[i] - (slope * static_cast<double>(i) + intercept);
	    if (!bad[i]) {
		sum += flat[i];
		n += 1.0;
	    }
	}
	const double mean = sum / n;
	double sq = 0.0;
	for (size_t i = 0; i < npix; i++) {
	    if (!bad[i]) {
		sq += (flat[i] - mean) * (flat[i] - mean);
	    }
	}
	const double threshold = KREJ * std::sqrt(sq / n);
	for (size_t i = 0; i < npix; i++) {
	    bad[i] = bad[i] || flat[i] < -threshold || flat[i] > threshold;
	}
	/* Each rejected sample takes its neighbours with it: numpy's
	 * convolution "same" of ngrow ones, from i - (ngrow - 1) + (ngrow
	 * - 1) / 2 to i + (ngrow - 1) / 2. */
	const long long m = static_cast<long long>(ngrow), after = (m - 1) / 2;
	for (long long i = 0; i < static_cast<long long>(npix); i++) {
	    bool any = false;
	    for (long long j = i + after - (m - 1); j <= i + after && !any; j++) {
		any = j >= 0 && j < static_cast<long long>(npix) && bad[static_cast<size_t>(j)];
	    }
	    grown[static_cast<size_t>(i)] = any;
	}
	bad = grown;
	lastGood = good;
	good = static_cast<size_t>(std::count(bad.begin(), bad.end(), false));
    }
    if (good >= minpix) {
	const double widened = slope / CONTRAST;
	const long long centre = (static_cast<long long>(npix) - 1) / 2;
	const double median = medianOf(s);
	*lo = std::max(*lo, median - static_cast<double>(centre - 1) * widened);
	*hi = std::min(*hi, median + static_cast<double>(static_cast<long long>(npix) - centre)
		* widened);
    }
}

} // namespace

Tcl_Obj *channelZscaleObj(const KeptImage &img, int ch) {
    return withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const std::vector<T> s = pickSamples<T>(img, ch);
	Tcl_Obj *pair = Tcl_NewListObj(0, nullptr);
	if (s.empty()) {
	    const double nan = std::numeric_limits<double>::quiet_NaN();
	    Tcl_ListObjAppendElement(nullptr, pair, doubleObj(nan));
	    Tcl_ListObjAppendElement(nullptr, pair, doubleObj(nan));
	    return pair;
	}
	double lo, hi;
	zscaleOf(s, &lo, &hi);
	/* The bounds are clamped to the doubles of the extremes; at them
	 * they are the extremes themselves, whose doubles may lie beyond T. */
	const auto bound = [&](double v, T end) {
	    if (v == static_cast<double>(end)) {
		return sampleObj(end);
	    }
	    return numberObj(v, !isFloating<T> && v == std::floor(v));
	};
	Tcl_ListObjAppendElement(nullptr, pair, bound(lo, s.front()));
	Tcl_ListObjAppendElement(nullptr, pair, bound(hi, s.back()));
	return pair;
    });
}

bool channelZscale(const KeptImage &img, int ch, double *lo, double *hi) {
    return withSampleType(img.desc.pixelType, 1, [&](auto t, auto) {
	typedef typename decltype(t)::type T;
	const std::vector<T> s = pickSamples<T>(img, ch);
	if (s.empty()) {
	    *lo = *hi = std::numeric_limits<double>::quiet_NaN();
	    return false;
	}
	zscaleOf(s, lo, hi);
	return true;
    });
}

} // namespace vexraw
