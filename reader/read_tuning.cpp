/*
 * read_tuning.cpp --
 *
 *	The defaults of the read's knobs and their reading from the
 *	environment.
 */

#include "read_tuning.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace vexraw {

namespace {

/*
 * Beyond eight threads the copies out of the page cache and the mapping
 * no longer get faster on the machines measured, while every thread costs
 * its start. A thread is started only for this many sample bytes of its
 * own, and none for work below THREAD_START_BYTES: a thread costs some
 * 20 microseconds to start, and one that a machine idle between reads
 * wakes late takes no share at all: a 512 x 512 float RGB read (6 MB of
 * work) took 0.46 ms on one thread and 0.55 ms with threads in the
 * benchmark, while at 1024 x 1024 (24 MB) threads halved it.
 */
constexpr int MAX_DEFAULT_THREADS = 8;
constexpr size_t THREAD_MIN_BYTES = size_t(1) << 20;
constexpr size_t THREAD_START_BYTES = size_t(8) << 20;
/* Mapping a float through the gamma table costs about four plain
 * mappings, and small gamma reads gain from threads that plain ones of
 * the same size do not. */
constexpr size_t GAMMA_WEIGHT = 4;
/* A piece of work: its samples and its 8-bit rows stay in the cache of
 * the core that maps them. A put carries several pieces' rows: each put
 * costs the threads a hand-over, which small puts would multiply. A small
 * read with several workers cuts its work into about PIECES_PER_WORKER
 * pieces a worker, none smaller than MIN_PIECE_BYTES. */
constexpr size_t PIECE_BYTES = size_t(256) << 10;
constexpr size_t PUT_BYTES = size_t(256) << 10;
constexpr size_t PIECES_PER_WORKER = 16;
constexpr size_t MIN_PIECE_BYTES = size_t(64) << 10;
/* A file this small is read once, into a buffer that both passes use: a
 * second positional pass costs its copy out of the page cache again,
 * while a buffer of this size comes from the heap the process keeps. Far
 * larger ones keep the two passes, which hold no whole-image buffer. */
constexpr size_t READ_ONCE_BYTES = size_t(4) << 20;
/* Reading the bytes between a region's rows costs less than one call
 * more per row up to about this gap. */
constexpr size_t ROW_GAP_BYTES = size_t(2) << 10;

bool haveOverride = false;
ReadTuning overrideTuning;

/* True when the blank- or comma-separated list names the word. */
bool listNames(const char *list, const char *word) {
    const size_t n = std::strlen(word);
    for (const char *p = list; *p;) {
	while (*p == ' ' || *p == ',' || *p == '\t') {
	    p++;
	}
	const char *start = p;
	while (*p && *p != ' ' && *p != ',' && *p != '\t') {
	    p++;
	}
	if (static_cast<size_t>(p - start) == n && std::strncmp(start, word, n) == 0) {
	    return true;
	}
    }
    return false;
}

int defaultThreads() {
#if defined(VEX_NO_THREADS)
    return 1;
#else
    /* Asked once: the C library reads it from a file each time. */
    static const int n = [] {
	const unsigned hw = std::thread::hardware_concurrency();
	const int cores = hw == 0 ? 1 : static_cast<int>(hw);
	return cores < MAX_DEFAULT_THREADS ? cores : MAX_DEFAULT_THREADS;
    }();
    return n;
#endif
}

} // namespace

ReadTuning currentReadTuning() {
    ReadTuning t;
    if (haveOverride) {
	t = overrideTuning;
    } else {
	t.threads = defaultThreads();
	t.threadMinBytes = THREAD_MIN_BYTES;
	t.threadStartBytes = THREAD_START_BYTES;
	t.gammaWeight = GAMMA_WEIGHT;
	t.pieceBytes = PIECE_BYTES;
	t.putBytes = PUT_BYTES;
	t.readOnceBytes = READ_ONCE_BYTES;
	t.rowGapBytes = ROW_GAP_BYTES;
	t.simdLanes = t.avx2Lanes = t.avx512Lanes = t.shortTables = t.hugePages = true;
	if (const char *n = std::getenv("VEX_THREADS")) {
	    char *end = nullptr;
	    const long v = std::strtol(n, &end, 10);
	    if (end != n) {
		t.threads = v < 1 ? 1 : v > 64 ? 64 : static_cast<int>(v);
	    }
	}
	if (const char *off = std::getenv("VEX_FAST_PATHS_OFF")) {
	    t.simdLanes = !listNames(off, "simd");
	    t.avx2Lanes = !listNames(off, "avx2");
	    t.avx512Lanes = !listNames(off, "avx512");
	    t.shortTables = !listNames(off, "short-tables");
	    t.hugePages = !listNames(off, "huge-pages");
	    if (listNames(off, "read-once")) {
		t.readOnceBytes = 0;
	    }
	    if (listNames(off, "threads")) {
		t.threads = 1;
	    }
	}
    }
#if defined(VEX_NO_THREADS)
    t.threads = 1;
#endif
    if (t.threads < 1) {
	t.threads = 1;
    }
    if (t.pieceBytes < 1) {
	t.pieceBytes = 1;
    }
    if (t.putBytes < 1) {
	t.putBytes = 1;
    }
    return t;
}

int threadsForBytes(const ReadTuning &t, size_t bytes) {
    if (bytes < t.threadStartBytes) {
	return 1;
    }
    const size_t minBytes = t.threadMinBytes ? t.threadMinBytes : 1;
    const size_t wanted = bytes / minBytes;
    return wanted < 2 ? 1 : wanted < static_cast<size_t>(t.threads)
	    ? static_cast<int>(wanted) : t.threads;
}

void fitPieces(ReadTuning *t, size_t bytes, int workers) {
    if (workers < 2) {
	return;
    }
    size_t piece = bytes / (static_cast<size_t>(workers) * PIECES_PER_WORKER);
    piece = piece < MIN_PIECE_BYTES ? MIN_PIECE_BYTES : piece;
    t->pieceBytes = piece < t->pieceBytes ? piece : t->pieceBytes;
    t->putBytes = piece < t->putBytes ? piece : t->putBytes;
}

void setReadTuning(const ReadTuning *tuning) {
    haveOverride = tuning != nullptr;
    if (tuning) {
	overrideTuning = *tuning;
    }
}

} // namespace vexraw
