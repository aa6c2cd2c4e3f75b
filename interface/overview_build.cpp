/*
 * overview_build.cpp --
 *
 *	One pass over a plane that makes all its overview levels at once.
 *	Each level's block sums are kept as map keeps them: a block's row
 *	summed from zero, sample by sample from the left, then added to the
 *	block's sum, rows from the top; so every mean is map's to the bit.
 */

#include "overview_build.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "../samples/row_mapping.h"
#include "block_mean.h"
#include "sample_types.h"
#include "shared_work.h"

namespace vexraw {

size_t overviewLevelBytes(int width, int height, int factor, int shown, size_t sampleBytes) {
    const size_t cols = (static_cast<size_t>(width) + static_cast<size_t>(factor) - 1)
	    / static_cast<size_t>(factor);
    const size_t rows = (static_cast<size_t>(height) + static_cast<size_t>(factor) - 1)
	    / static_cast<size_t>(factor);
    const size_t pixel = static_cast<size_t>(shown) * sampleBytes;
    const size_t max = std::numeric_limits<size_t>::max();
    if (pixel == 0 || cols > max / pixel || rows > max / (cols * pixel)) {
	return 0;
    }
    return cols * rows * pixel;
}

namespace {
/* The least factor 2^k (k >= 1) that brings length down to most or fewer. */
long long leastFactorFor(long long length, long long most) {
    long long n = 2;
    while ((length + n - 1) / n > most) {
	n *= 2;
    }
    return n;
}
} // namespace

int overviewLeastFactor(int width, int height) {
    const long long side = width > height ? width : height;
    return static_cast<int>(std::max(leastFactorFor(height, OVERVIEW_LEAST_ROWS),
	    leastFactorFor(side, OVERVIEW_FIT_SIDE)));
}

size_t overviewBands(int height, int bandRows) {
    return (static_cast<size_t>(height) + static_cast<size_t>(bandRows) - 1)
	    / static_cast<size_t>(bandRows);
}

namespace {

/* Coarsest blocks of a row whose terms are taken at a time: several, so
 * that the sums of that many blocks of even the coarsest level run side
 * by side (each its own chain of additions, in map's order). */
constexpr int CHUNK_BLOCKS = 8;

/* How the pass is shared out: bands of rows, each split into pieces of columns. */
struct PassShape {
    int width, height, coarsest, bandRows;
    size_t bands, pieces;
    int pieceCols;             /* a multiple of the coarsest factor */
};

/* One worker's sums of the blocks of one piece, every level. */
struct LevelSums {
    double *sums;
    long long *counts;
    unsigned char *first;      /* each block's first samples, of the image's type */
    double *rowSum;            /* a chunk's blocks: the sums of their row */
    long long *rowCount;
};

/* Everything one worker needs, taken before the pass. */
struct WorkerScratch {
    std::vector<LevelSums> levels;
    double *terms;             /* one coarsest block's row: what each sample adds */
    unsigned char *counted;
    double *seg;               /* measureKeptRows' segment */
    Extremes *rowExtremes;     /* a row's, keptExtremesWords of them */
};

/*
 * passPiece --
 *	Band band, piece piece of the plane: its rows in order (display
 *	order, top row first, as map visits them), each row's samples of
 *	the piece added into every level's blocks, a level's row of means
 *	written when its blocks' last row is in; the band's extremes folded
 *	in stored order when measuring (piece 0 measures whole rows).
 */
template <class T, int C> void passPiece(const KeptImage &img, OverviewPlan &plan,
	const PassShape &shape, size_t band, size_t piece, WorkerScratch &w) {
    const KeptNodata<T> nd(img);
    const size_t step = img.pixelStep();
    const int coarse = shape.coarsest;
    const int y0 = static_cast<int>(band) * shape.bandRows;
    const int y1 = shape.height - y0 < shape.bandRows ? shape.height : y0 + shape.bandRows;
    const int x0 = static_cast<int>(piece) * shape.pieceCols;
    const int x1 = shape.width - x0 < shape.pieceCols ? shape.width : x0 + shape.pieceCols;
    const size_t nLevels = plan.levels.size();
    for (size_t l = 0; l < nLevels; l++) {
	const int n = plan.levels[l].factor;
	const size_t blocks = static_cast<size_t>((x1 - x0 + n - 1) / n) * C;
	std::fill(w.levels[l].sums, w.levels[l].sums + blocks, 0.0);
	std::fill(w.levels[l].counts, w.levels[l].counts + blocks, 0);
    }
    const bool measure = plan.measure && piece == 0 && !std::is_same_v<T, uint8_t>;
    const int nChans = img.desc.nChans;
    const size_t words = keptExtremesWords(img);
    const bool bottomUp = img.desc.scanOrder != SCAN_TOP_DOWN;
    Extremes *part = measure
	    ? &plan.parts[(bottomUp ? shape.bands - 1 - band : band) * words] : nullptr;
    Extremes *const row = w.rowExtremes;
    for (int y = y0; y < y1; y++) {
	const T *x[C];
	for (int k = 0; k < C; k++) {
	    x[k] = img.template channelRow<T>(y, plan.bands[k]);
	}
	const int chunk = static_cast<int>(std::min<long long>(
		static_cast<long long>(coarse) * CHUNK_BLOCKS, x1 - x0));
	for (int cx = x0; cx < x1; cx += chunk) {
	    const int cw = x1 - cx < chunk ? x1 - cx : chunk;
	    unsigned char missing = 0;
	    for (int d = 0; d < cw; d++) {
		for (int k = 0; k < C; k++) {
		    const T s = x[k][static_cast<size_t>(cx + d) * step];
		    const double v = static_cast<double>(s);
		    const bool counted = countsInMean<T>(s, v, nd);
		    w.terms[d * C + k] = counted ? averageTerm<T>(v) : 0.0;
		    w.counted[d * C + k] = counted;
		    missing |= !counted;
		}
	    }
	    /* Every sample of the chunk counted: each block's row counts its span. */
	    const bool all = !missing;
	    /* A block's row, summed from zero from the left, begins with the
	     * row of the finer level's first block in it, summed the same
	     * way: each level goes on from that one's sum, adding only the
	     * terms past it (the same additions in the same order, half of
	     * them where the levels double). */
	    const double *prevSum = nullptr;
	    const long long *prevCount = nullptr;
	    int g = 0;
	    for (size_t l = 0; l < nLevels; l++) {
		const int n = plan.levels[l].factor;
		const LevelSums &ls = w.levels[l];
		double *rs = ls.rowSum;
		long long *rc = ls.rowCount;
		const int per = g ? n / g : 0;   /* the finer level's blocks in one */
		const int nb = (cw + n - 1) / n;
		int b = 0;
		if constexpr (C == 1) {
		    /* CHUNK_BLOCKS whole blocks at once: their chains side by side. */
		    constexpr int K = CHUNK_BLOCKS;
		    for (; (b + K) * n <= cw && n >= 8; b += K) {
			const double *t = w.terms + static_cast<size_t>(b * n);
			double sum[K];
			for (int j = 0; j < K; j++) {
			    sum[j] = g ? prevSum[(b + j) * per] : 0.0;
			}
			for (int d = g; d < n; d++) {
			    for (int j = 0; j < K; j++) {
				sum[j] += t[j * n + d];
			    }
			}
			for (int j = 0; j < K; j++) {
			    rs[b + j] = sum[j];
			    long long count = n;
			    if (!all) {
				const unsigned char *f = w.counted + static_cast<size_t>((b + j) * n);
				count = g ? prevCount[(b + j) * per] : 0;
				for (int d = g; d < n; d++) {
				    count += f[d];
				}
			    }
			    rc[b + j] = count;
			}
		    }
		}
		for (; b < nb; b++) {
		    const int span = cw - b * n < n ? cw - b * n : n;
		    for (int k = 0; k < C; k++) {
			const size_t at = static_cast<size_t>(b) * C + k;
			const size_t from = static_cast<size_t>(b * per) * C + k;
			double sum = g ? prevSum[from] : 0.0;
			long long count = g ? prevCount[from] : 0;
			const double *t = w.terms + static_cast<size_t>(b * n) * C + k;
			const unsigned char *f = w.counted + static_cast<size_t>(b * n) * C + k;
			for (int d = g; d < span; d++) {
			    sum += t[d * C];
			}
			for (int d = g; d < span && !all; d++) {
			    count += f[d * C];
			}
			rs[at] = sum;
			rc[at] = all ? span : count;
		    }
		}
		const size_t b0 = static_cast<size_t>((cx - x0) / n) * C;
		const size_t sums = static_cast<size_t>(nb) * C;
		for (size_t i = 0; i < sums; i++) {
		    ls.sums[b0 + i] += rs[i];
		    ls.counts[b0 + i] += rc[i];
		}
		if (y % n == 0) {
		    for (int bb = 0; bb < nb; bb++) {
			for (int k = 0; k < C; k++) {
			    std::memcpy(ls.first + (b0 + static_cast<size_t>(bb) * C + k) * sizeof(T),
				    &x[k][static_cast<size_t>(cx + bb * n) * step], sizeof(T));
			}
		    }
		}
		prevSum = rs;
		prevCount = rc;
		g = n;
	    }
	}
	for (size_t l = 0; l < nLevels; l++) {
	    const int n = plan.levels[l].factor;
	    if ((y + 1) % n != 0 && y + 1 != shape.height) {
		continue;
	    }
	    const LevelSums &ls = w.levels[l];
	    const size_t cols = (static_cast<size_t>(shape.width) + static_cast<size_t>(n) - 1)
		    / static_cast<size_t>(n);
	    const size_t blocks = static_cast<size_t>((x1 - x0 + n - 1) / n) * C;
	    T *out = reinterpret_cast<T *>(plan.levels[l].samples)
		    + (static_cast<size_t>(y / n) * cols + static_cast<size_t>(x0 / n)) * C;
	    for (size_t s = 0; s < blocks; s++) {
		T first;
		std::memcpy(&first, ls.first + s * sizeof(T), sizeof(T));
		out[s] = blockMean<T>(ls.sums[s], ls.counts[s], first);
	    }
	    std::fill(ls.sums, ls.sums + blocks, 0.0);
	    std::fill(ls.counts, ls.counts + blocks, 0);
	}
	if (piece == 0) {
	    plan.rowsDone.fetch_add(1, std::memory_order_relaxed);
	}
	if (measure) {
	    /* Display rows go up the file when it is stored bottom-up: each
	     * row's extremes then come before those folded so far. */
	    const size_t stored = bottomUp ? static_cast<size_t>(shape.height - 1 - y)
		    : static_cast<size_t>(y);
	    for (size_t i = 0; i < words; i++) {
		resetExtremes(row[i].maxVals, row[i].minVals, 4);
	    }
	    measureKeptRows(img, img.plane, stored, stored + 1, w.seg, row);
	    for (size_t i = 0; i < words; i++) {
		const int lanes = nChans - 4 * static_cast<int>(i) < 4
			? nChans - 4 * static_cast<int>(i) : 4;
		if (y == y0) {
		    part[i] = row[i];
		} else if (bottomUp) {
		    foldExtremes(&row[i], part[i], lanes);
		    part[i] = row[i];
		} else {
		    foldExtremes(&part[i], row[i], lanes);
		}
	    }
	}
    }
}

/*
 * passPieces --
 *	The pieces of columns each band is split into: one, unless the
 *	bands are fewer than the threads (otherwise every block of the file
 *	is read by one thread alone); never more than the chunks of a row.
 */
size_t passPieces(size_t bands, size_t chunks, size_t workers) {
    const size_t pieces = bands >= workers ? 1 : (workers + bands - 1) / bands;
    return pieces > chunks ? chunks : pieces;
}

} // namespace

bool overviewBlocksShared(const KeptImage &img, const OverviewPlan &plan) {
    if (plan.levels.empty()) {
	return false;
    }
    const int coarsest = plan.levels.back().factor;
    const int bandRows = plan.bandRows > coarsest ? plan.bandRows : coarsest;
    const size_t workers = static_cast<size_t>(
	    threadsForBytes(currentReadTuning(), img.planeBytes));
    return passPieces(overviewBands(img.desc.height, bandRows),
	    overviewBands(img.desc.width, coarsest), workers) > 1;
}

void buildOverviewLevels(const KeptImage &img, OverviewPlan *plan) {
    if (plan->levels.empty()) {
	return;
    }
    PassShape shape;
    shape.width = img.desc.width;
    shape.height = img.desc.height;
    shape.coarsest = plan->levels.back().factor;
    shape.bandRows = plan->bandRows > shape.coarsest ? plan->bandRows : shape.coarsest;
    shape.bands = overviewBands(shape.height, shape.bandRows);
    SharedWork work(img.planeBytes);
    const size_t workers = static_cast<size_t>(work.workers());
    const size_t chunks = overviewBands(shape.width, shape.coarsest);
    const size_t pieces = passPieces(shape.bands, chunks, workers);
    const long long cols = static_cast<long long>((chunks + pieces - 1) / pieces) * shape.coarsest;
    shape.pieceCols = cols >= shape.width ? shape.width : static_cast<int>(cols);
    shape.pieces = overviewBands(shape.width, shape.pieceCols);
    const size_t C = static_cast<size_t>(plan->shown);
    const size_t sample = img.lay.sampleBytes;
    /* A piece's columns, and a chunk's, are never more than the plane's. */
    const size_t span = static_cast<size_t>(std::min(shape.pieceCols, shape.width));
    size_t blocks = 0;
    for (const OverviewLevel &l : plan->levels) {
	blocks += (span + static_cast<size_t>(l.factor) - 1) / static_cast<size_t>(l.factor) * C;
    }
    const size_t termCount = std::min(static_cast<size_t>(shape.coarsest) * CHUNK_BLOCKS, span)
	    * C;
    /* A chunk's blocks of every level, for their rows' sums. */
    size_t chunkBlocks = 0;
    for (const OverviewLevel &l : plan->levels) {
	chunkBlocks += (termCount / C + static_cast<size_t>(l.factor) - 1)
		/ static_cast<size_t>(l.factor) * C;
    }
    std::vector<double> sums(workers * blocks), terms(workers * termCount);
    std::vector<long long> counts(workers * blocks);
    std::vector<double> rowSums(workers * chunkBlocks);
    std::vector<long long> rowCounts(workers * chunkBlocks);
    std::vector<unsigned char> first(workers * blocks * sample), counted(workers * termCount);
    std::vector<double> segs(plan->measure ? workers * KEPT_MEASURE_SEGMENT : 0);
    const size_t words = keptExtremesWords(img);
    std::vector<Extremes> rowExtremes(plan->measure ? workers * words : 0);
    std::vector<WorkerScratch> scratch(workers);
    for (size_t i = 0; i < workers; i++) {
	WorkerScratch &w = scratch[i];
	size_t at = i * blocks, row = i * chunkBlocks;
	for (const OverviewLevel &l : plan->levels) {
	    w.levels.push_back(LevelSums{sums.data() + at, counts.data() + at,
		first.data() + at * sample, rowSums.data() + row, rowCounts.data() + row});
	    at += (span + static_cast<size_t>(l.factor) - 1) / static_cast<size_t>(l.factor) * C;
	    row += (termCount / C + static_cast<size_t>(l.factor) - 1)
		    / static_cast<size_t>(l.factor) * C;
	}
	w.terms = terms.data() + i * termCount;
	w.counted = counted.data() + i * termCount;
	w.seg = plan->measure ? segs.data() + i * KEPT_MEASURE_SEGMENT : nullptr;
	w.rowExtremes = plan->measure ? rowExtremes.data() + i * words : nullptr;
    }
    auto pass = [&](auto t, auto c) {
	typedef typename decltype(t)::type T;
	constexpr int CH = decltype(c)::value;
	work.run(shape.bands * shape.pieces, [&](size_t item, int wk) {
	    passPiece<T, CH>(img, *plan, shape, item / shape.pieces, item % shape.pieces,
		    scratch[static_cast<size_t>(wk)]);
	});
	return 0;
    };
    if (plan->shown == 4) {
	/* Only bytes have an alpha. */
	pass(SampleTag<uint8_t>(), ChannelTag<4>());
    } else {
	withSampleType(img.desc.pixelType, plan->shown, pass);
    }
}

} // namespace vexraw
