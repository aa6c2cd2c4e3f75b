/*
 * worker_heap_test.cpp --
 *
 *	The rule of the workers (threads/work_team.h): a worker takes nothing
 *	from the heap, since the C library gives every thread that allocates
 *	or frees an arena of its own, 64 MiB of address space kept after the
 *	thread has ended. This program wraps the C library's allocator entry
 *	points and counts the calls made on any thread but the test's own
 *	while the format's reads, vex::raw::load and the commands on kept
 *	samples run on eight threads each, small images included. A program
 *	of its own, so that no other test runs under the wrappers; built
 *	without them under a sanitizer, which has its own allocator.
 */

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "../../interface/display_hooks.h"
#include "../../interface/interface.h"
#include "../../reader/common_read.h"
#include "../../reader/read_tuning.h"
#include "../seam/seam.h"
#include "temp_file.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WORKER_HEAP_WRAPPED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) \
	|| __has_feature(memory_sanitizer)
#define WORKER_HEAP_WRAPPED 0
#endif
#endif
#if !defined(WORKER_HEAP_WRAPPED)
#define WORKER_HEAP_WRAPPED 1
#endif

namespace {

std::atomic<bool> watching{false};
std::atomic<long> otherThreadCalls{0};
std::atomic<long> threadsStarted{0};
pthread_t watcher;

inline void note() {
    if (watching.load(std::memory_order_relaxed) && !pthread_equal(pthread_self(), watcher)) {
	otherThreadCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

#if WORKER_HEAP_WRAPPED
extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t n) noexcept {
    note();
    return __libc_malloc(n);
}
void free(void *p) noexcept {
    if (p != nullptr) {
	note();
    }
    __libc_free(p);
}
void *calloc(size_t n, size_t size) noexcept {
    note();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) noexcept {
    note();
    return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n) noexcept {
    note();
    return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) noexcept {
    note();
    return __libc_memalign(align, n);
}
int posix_memalign(void **p, size_t align, size_t n) noexcept {
    note();
    *p = __libc_memalign(align, n);
    return *p != nullptr ? 0 : 12;
}

/* Counts the threads started while watching: the test's reads must have
 * had workers. */
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*run)(void *),
	void *arg) noexcept {
    typedef int (*Create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (watching.load(std::memory_order_relaxed)) {
	threadsStarted.fetch_add(1, std::memory_order_relaxed);
    }
    return create(thread, attr, run, arg);
}
}
#endif

namespace {

using namespace vexraw;

/* Every read and command in the scope uses up to eight threads, however
 * small, cutting its work into pieces of 4 KB. */
struct ManyThreads {
    ManyThreads() {
	setReadTuning(nullptr);
	ReadTuning t = currentReadTuning();
	t.threads = 8;
	t.threadMinBytes = 1;
	t.threadStartBytes = 0;
	t.pieceBytes = 4096;
	t.putBytes = 4096;
	setReadTuning(&t);
    }
    ~ManyThreads() { setReadTuning(nullptr); }
};

/* Samples of every byte value, sampleBytes at a time. */
std::string samples(size_t bytes) {
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; i++) {
	s[i] = static_cast<char>((i * 37 + i / 251) & 0xFF);
    }
    return s;
}

seam::Photo *mapPhoto = nullptr;
Tk_PhotoHandle findPhoto(Tcl_Interp *, const char *name) {
    return mapPhoto && std::string(name) == "photo" ? mapPhoto->handle() : nullptr;
}
int noColor(Tcl_Interp *interp, const char *, unsigned char *) {
    Tcl_AppendResult(interp, "no colours here", static_cast<char *>(nullptr));
    return TCL_ERROR;
}

TEST(WorkerHeap, ThreadedReadsLoadsAndCommandsTakeNothingFromTheHeapOnTheirWorkers) {
#if !WORKER_HEAP_WRAPPED
    GTEST_SKIP() << "a sanitizer's allocator cannot be wrapped";
#endif
    ManyThreads tuning;
    struct Layout {
	int width, height, chans;
	const char *order, *scan, *type;
	int sampleBytes;
    };
    const Layout layouts[] = {
	{300, 200, 1, "Intel", "TopDown", "float", 4},
	{120, 90, 3, "Motorola", "BottomUp", "float", 4},
	{256, 160, 1, "Motorola", "TopDown", "short", 2},
	{200, 100, 3, "Intel", "BottomUp", "byte", 1},
    };
    const char *formats[] = {"raw", "raw -gamma 2.2", "raw -nomap 1", "raw -min 0 -max 1"};
    watcher = pthread_self();
    for (const Layout &l : layouts) {
	const std::string data = seam::header(l.width, l.height, l.chans, l.order, l.scan, l.type)
		+ samples(static_cast<size_t>(l.width) * l.height * l.chans * l.sampleBytes);
	TempFile file(data);
	for (const char *format : formats) {
	    for (int form = 0; form < 3; form++) {
		seam::Fixture fx;
		seam::Photo photo;
		StreamHandle h = form == 0 ? fx.channel(data) : fx.bytes(data);
		FormatOpts opts;
		ASSERT_EQ(ParseFormatOpts(fx.interp, fx.obj(format), &opts), TCL_OK);
		/* The whole image, or a region (form 2). */
		const int x = form == 2 ? 7 : 0, y = form == 2 ? 5 : 0;
		watching = true;
		const int code = CommonRead(fx.interp, &h, "f.raw", &opts, photo.handle(), 0, 0,
			l.width - 2 * x, l.height - 2 * y, x, y);
		watching = false;
		EXPECT_EQ(code, TCL_OK) << l.type << " " << format << ": " << fx.result();
	    }
	}
	seam::Fixture fx;
	ASSERT_EQ(CreateInterfaceCommands(fx.interp), TCL_OK);
	seam::Photo photo;
	mapPhoto = &photo;
	const DisplayHooks saved = displayHooks;
	displayHooks.findPhoto = findPhoto;
	displayHooks.lookupColor = noColor;
	Tcl_SetVar(fx.interp, "path", file.path.c_str(), 0);
	const std::string colormap = l.chans == 1 ? " -colormap viridis" : "";
	const std::string script = "set d [vex::raw::load $path]; $d map photo; "
		"$d map photo -gamma 2.2" + colormap + "; $d map photo -subsample 3 -average 1; "
		"$d stats; $d stats -region {3 3 50 40}; $d histogram; $d percentile 37; $d destroy";
	/* The same subcommands over an opened file, whose workers read its
	 * blocks into the cache (vex::raw::open). */
	const std::string opened = "set d [vex::raw::open $path -cache 1]; $d map photo; "
		"$d map photo -min 0 -max 1 -from 5 5 40 30; $d map photo -subsample 2 -average 1; "
		"$d stats; $d histogram; $d percentile 37; $d stats -estimate 1; $d value 3 3; "
		"$d destroy";
	watching = true;
	int code = Tcl_EvalEx(fx.interp, script.c_str(), -1, 0);
	if (code == TCL_OK) {
	    code = Tcl_EvalEx(fx.interp, opened.c_str(), -1, 0);
	}
	watching = false;
	displayHooks = saved;
	mapPhoto = nullptr;
	EXPECT_EQ(code, TCL_OK) << l.type << ": " << fx.result();
    }
    EXPECT_GE(threadsStarted.load(), 7L * 4) << "reads without workers";
    EXPECT_EQ(otherThreadCalls.load(), 0) << "calls of the allocator on the workers";
}

} // namespace
