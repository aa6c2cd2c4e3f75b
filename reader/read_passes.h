/*
 * read_passes.h --
 *
 *	How the work of a read is cut into pieces, and the measuring pass:
 *	every stored sample visited once, piece by piece on any number of
 *	threads, each piece's per-channel extremes folded afterwards in the
 *	order of the pieces, which gives the very values of one visit of all
 *	samples in stream order.
 */

#ifndef VEXRAW_READ_PASSES_H
#define VEXRAW_READ_PASSES_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <mutex>

#include "../samples/nodata_samples.h"
#include "../samples/row_mapping.h"
#include "../samples/sample_kernels.h"
#include "sample_layout.h"
#include "sample_source.h"
#include "../threads/work_team.h"

namespace vexraw {

/*
 * The pieces of a span of rows by pixels: bands of rowsPer whole rows, or,
 * where one row alone is more than a piece, single rows cut into segments
 * of pixelsPer pixels.
 */
struct PieceGrid {
    size_t rows, pixels;       /* the span */
    size_t rowsPer, pixelsPer;
    size_t bands, segments;

    size_t count() const { return bands * segments; }
    /* The rows and pixels of band b and segment s. */
    size_t firstRow(size_t b) const { return b * rowsPer; }
    size_t rowsOf(size_t b) const {
	return rows - firstRow(b) < rowsPer ? rows - firstRow(b) : rowsPer;
    }
    size_t firstPixel(size_t s) const { return s * pixelsPer; }
    size_t pixelsOf(size_t s) const {
	return pixels - firstPixel(s) < pixelsPer ? pixels - firstPixel(s) : pixelsPer;
    }
};

/*
 * makeGrid --
 *
 *	Cuts rows by pixels into pieces of about pieceBytes, rowBytes being
 *	what fetching one row of the span takes.
 */
inline PieceGrid makeGrid(size_t rows, size_t pixels, size_t rowBytes, size_t pixelBytes,
	size_t pieceBytes) {
    PieceGrid g;
    g.rows = rows;
    g.pixels = pixels;
    if (rowBytes <= pieceBytes) {
	g.rowsPer = pieceBytes / rowBytes;
	g.pixelsPer = pixels;
    } else {
	g.rowsPer = 1;
	g.pixelsPer = pieceBytes / pixelBytes < 1 ? 1 : pieceBytes / pixelBytes;
	g.pixelsPer = g.pixelsPer > pixels ? pixels : g.pixelsPer;
    }
    g.rowsPer = g.rowsPer > rows ? rows : g.rowsPer;
    g.bands = (rows + g.rowsPer - 1) / g.rowsPer;
    g.segments = (pixels + g.pixelsPer - 1) / g.pixelsPer;
    return g;
}

/* Running per-channel extremes, as the measuring keeps them. */
struct Extremes {
    float maxVals[4], minVals[4];
};

/*
 * foldExtremes --
 *
 *	Folds the extremes of a later stretch of samples, measured from the
 *	starting values, into the running ones. A running value only ever
 *	grows past the starting one, so a stretch moves it exactly when its
 *	own extreme passes it, and then to that extreme (the first of equal
 *	zeros of the stretch, as the one-by-one visit keeps): the fold of the
 *	stretches in their order is the visit of all their samples.
 */
inline void foldExtremes(Extremes *into, const Extremes &later, int nChans) {
    for (int k = 0; k < nChans; k++) {
	if (later.maxVals[k] > into->maxVals[k]) {
	    into->maxVals[k] = later.maxVals[k];
	}
	if (into->minVals[k] > later.minVals[k]) {
	    into->minVals[k] = later.minVals[k];
	}
    }
}

/* Measures fetched rows of pixels pixels each into x, leaving out the
 * samples equal to *nodata where it is given (integer types). */
template <class T, int C> void measureFetched(const Fetched &f, size_t rows, size_t pixels,
	Extremes *x, const T *nodata = nullptr) {
    const size_t samples = pixels * C;
    if (nodata) {
	for (size_t j = 0; j < rows; j++) {
	    updateExtremesBesides<T, C>(reinterpret_cast<const T *>(f.base + j * f.pitch), samples,
		    *nodata, x->maxVals, x->minVals);
	}
	return;
    }
    if (f.pitch == samples * sizeof(T)) {
	updateExtremes<T, C>(reinterpret_cast<const T *>(f.base), rows * samples, x->maxVals,
		x->minVals);
	return;
    }
    for (size_t j = 0; j < rows; j++) {
	updateExtremes<T, C>(reinterpret_cast<const T *>(f.base + j * f.pitch), samples,
		x->maxVals, x->minVals);
    }
}

/*
 * measurePass --
 *
 *	Measures every stored sample of the source into *total (which holds
 *	the starting values) on the team's threads and the caller's: the
 *	pieces of grid (all rows by all pixels) are taken in turn, each into
 *	its own entry of pieces (grid.count() entries), and folded in order
 *	at the end. Worker w (0 the caller) fetches into scratch + w *
 *	scratchBytes; with keep, every piece is fetched into its place in
 *	keep instead (the image's bytes: a positional source, so that the
 *	samples land there in host order), which then holds the samples; a
 *	gathered view then reads its stored segments into the scratch.
 *
 *	Without threads, the pieces are measured into *total one after the
 *	other: a piece measured from the starting values searches its first
 *	zero whenever its extreme is a zero, one measured into the running
 *	values only where a zero first becomes the extreme.
 *
 *	Samples equal to *nodata, where given (an integer type's no-data
 *	value), are left out.
 *
 *	Returns true, or false with *end set to the earliest place where the
 *	data were found to end (or a read to fail).
 */
template <class T, int C> bool measurePass(const SampleSource &src, const PieceGrid &grid,
	WorkTeam &team, unsigned char *keep, unsigned char *scratch, size_t scratchBytes,
	Extremes *pieces, Extremes *total, DataEnd *end, const T *nodata = nullptr) {
    const size_t n = grid.count();
    /* Fetches piece i, into its place in keep or else into the worker's
     * scratch, and measures it into *x. */
    auto measurePiece = [&](size_t i, unsigned char *mine, Extremes *x, DataEnd *e) {
	const size_t b = i / grid.segments, s = i % grid.segments;
	const size_t rows = grid.rowsOf(b), pixels = grid.pixelsOf(s);
	unsigned char *into = keep ? keep + grid.firstRow(b) * src.lay->rowBytes
		+ grid.firstPixel(s) * src.lay->pixelBytes : mine;
	Fetched f;
	if (!fetchRows(src, grid.firstRow(b), rows, grid.firstPixel(s), pixels, into, &f, e,
		    keep ? mine : nullptr)) {
	    return false;
	}
	measureFetched<T, C>(f, rows, pixels, x, nodata);
	return true;
    };
    if (team.size() == 0) {
	for (size_t i = 0; i < n; i++) {
	    if (!measurePiece(i, scratch, total, end)) {
		return false;
	    }
	}
	return true;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failMutex;
    DataEnd first{LLONG_MAX, 0};
    auto work = [&](int w) {
	unsigned char *mine = scratch + static_cast<size_t>(w) * scratchBytes;
	for (;;) {
	    if (failed.load(std::memory_order_relaxed)) {
		return;
	    }
	    const size_t i = next.fetch_add(1);
	    if (i >= n) {
		return;
	    }
	    resetExtremes(pieces[i].maxVals, pieces[i].minVals, C);
	    DataEnd e;
	    if (!measurePiece(i, mine, &pieces[i], &e)) {
		std::lock_guard<std::mutex> lock(failMutex);
		if (e.length < first.length) {
		    first = e;
		}
		failed.store(true);
		return;
	    }
	}
    };
    team.dispatch(work);
    work(0);
    team.wait();
    if (failed.load()) {
	*end = first;
	return false;
    }
    for (size_t i = 0; i < n; i++) {
	foldExtremes(total, pieces[i], C);
    }
    return true;
}

} // namespace vexraw

#endif
