/*
 * read_tuning.h --
 *
 *	The knobs of a read that change its speed and never its result: how
 *	many threads it may use, from what size on they pay, how many bytes
 *	one piece of work covers, and which fast paths are on. Taken from the
 *	environment for each read, so that a benchmark can compare the paths
 *	in one build; tests and fuzz targets set their own.
 */

#ifndef VEXRAW_READ_TUNING_H
#define VEXRAW_READ_TUNING_H

#include <cstddef>

namespace vexraw {

struct ReadTuning {
    int threads;            /* most threads of one read, the caller's included */
    size_t threadMinBytes;  /* sample bytes each thread must have to be started */
    size_t threadStartBytes; /* sample bytes below which no thread is started */
    size_t gammaWeight;     /* a sample mapped through the gamma table counts as
			     * this many fetched, in the work threads share */
    size_t pieceBytes;      /* stored bytes a piece of work covers, about */
    size_t putBytes;        /* 8-bit bytes one put into the photo carries, about */
    size_t readOnceBytes;   /* a plain file's samples, measured, up to this many
			     * are read once into one buffer (0: never) */
    size_t rowGapBytes;     /* a region's rows whose gap in a plain file is at
			     * most this many bytes are read in one call */
    bool simdLanes;         /* the SSE2 and AVX2 row lanes */
    bool avx2Lanes;         /* the AVX2 float lanes and extremes (given the SSE2 ones) */
    bool avx512Lanes;       /* the AVX-512 float lanes (given the AVX2 ones) */
    bool shortTables;       /* byte tables for gamma-corrected short reads */
    bool hugePages;         /* huge-page advice for a whole-image buffer */
};

/*
 * The tuning of the next read: the one a test has set, otherwise the
 * defaults as the environment changes them. VEX_THREADS is a thread
 * count (0 or 1: none); VEX_FAST_PATHS_OFF lists paths to turn off, any
 * of "simd avx2 avx512 short-tables huge-pages threads read-once". A
 * build without threads (VEX_NO_THREADS) always answers one.
 */
ReadTuning currentReadTuning();

/*
 * The workers, the calling thread included, that work over this many
 * sample bytes gets under the tuning: one for work below threadStartBytes,
 * whose threads would cost more to start than they save, otherwise one
 * for every threadMinBytes, up to the tuning's count.
 */
int threadsForBytes(const ReadTuning &tuning, size_t bytes);

/*
 * Cuts the pieces and puts of work over this many sample bytes smaller
 * when it has several workers and is small: each worker then gets several
 * pieces, and the photo several puts, each of which the interpreter's
 * thread makes while the workers map the next. At most the tuning's
 * sizes, and never below 64 KB.
 */
void fitPieces(ReadTuning *tuning, size_t bytes, int workers);

/* Makes every read use *tuning (copied), or the environment again for null. */
void setReadTuning(const ReadTuning *tuning);

} // namespace vexraw

#endif
