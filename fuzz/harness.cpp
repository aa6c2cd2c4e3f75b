/*
 * harness.cpp --
 *
 *	Bodies of the fuzz targets and the malloc serving of the extension's
 *	Tcl_Alloc calls. See harness.h.
 */

#include "harness.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "../binding/format_procs.h"
#include "../description/codes.h"
#include "../description/format_opts.h"
#include "../interface/display_hooks.h"
#include "../interface/interface.h"
#include "../reader/read_tuning.h"

namespace vexfuzz {

namespace {

/*
 * ----------------------------------------------------------------------
 * Failure reporting.
 * ----------------------------------------------------------------------
 */

void abortHook(const std::string &what) {
    std::fprintf(stderr, "vexfuzz: %s\n", what.c_str());
    // Aborting is what makes libFuzzer treat the input as a crash and keep it.
    std::abort();
}

// The hook that fail calls. It can be exchanged through setFailureHook, for instance for one that
// records the message and returns.
FailureHook failureHook = abortHook;

// May return when another hook is set, so code after a call must either still make sense or return
// by itself.
void fail(const std::string &what) {
    failureHook(what);
}

/*
 * ----------------------------------------------------------------------
 * Tcl_Alloc served by malloc.
 *
 * Attempts above ATTEMPT_CAP come back null, as they would on a machine
 * with less memory: the reader's way out of an allocation it cannot have
 * is exercised, and a header that claims gigabytes is not given them.
 * Plain Tcl_Alloc has no way to fail and is never capped. Blocks that
 * Tcl itself took (before a scope, or inside Tcl) are handed back to Tcl.
 * ----------------------------------------------------------------------
 */

constexpr size_t ATTEMPT_CAP = size_t(1) << 30;

// Shared by all scopes and set back to zero when the outermost one opens. This and the variables
// below have no lock, so the served calls must come from one thread at a time.
AllocStats counts;
// A full copy of Tcl's function table with five allocation entries exchanged. It has to be static
// because tclStubsPtr points at it while a scope is open.
TclStubs patched;
// The table in force before the outermost scope, used to hand back blocks that malloc did not
// supply.
const TclStubs *original = nullptr;
int depth = 0;
// The addresses given out by takeBlock and not yet freed. Membership decides whether a block goes
// to free() or to Tcl; sending one to the wrong allocator would corrupt the heap.
std::unordered_set<void *> *ours = nullptr;

void *takeBlock(size_t size) {
    // malloc(0) may return null, which would look like a failed allocation, so a size of zero asks
    // for one byte.
    void *p = std::malloc(size ? size : 1);
    if (p) {
	ours->insert(p);
	counts.live++;
	counts.taken++;
    }
    return p;
}

// Called before the request is granted or refused, so the largest size includes attempts that came
// back null.
void noteSize(unsigned int size) {
    if (size > counts.largest) {
	counts.largest = size;
    }
}

char *sysAlloc(unsigned int size) {
    noteSize(size);
    void *p = takeBlock(size);
    if (!p) {
	std::fprintf(stderr, "vexfuzz: Tcl_Alloc(%u) failed\n", size);
	// Callers of plain Tcl_Alloc do not expect null, so a real shortage ends the run here with a
	// message instead of as a null access elsewhere.
	std::abort();
    }
    return static_cast<char *>(p);
}

// The number of the attempt to refuse, on the scale of counts.attempts. Zero refuses none, because
// attempts are numbered from 1.
long long failAttemptAt = 0;

/* Whether this attempt is the one asked to fail. */
bool attemptFails(unsigned int size) {
    // Counted before the comparison, so the first attempt has number 1. Refused attempts count as
    // well.
    counts.attempts++;
    return size > ATTEMPT_CAP || counts.attempts == failAttemptAt;
}

// Both ways to fail, the deliberate refusal and a malloc that really returns null, end in the same
// null and the same refused count.
char *sysAttemptAlloc(unsigned int size) {
    noteSize(size);
    void *p = attemptFails(size) ? nullptr : takeBlock(size);
    if (!p) {
	counts.refused++;
    }
    return static_cast<char *>(p);
}

void sysFree(char *ptr) {
    if (!ptr) {
	return;
    }
    // erase returns 0 for an address that is not in the set: the block came from Tcl and must go
    // back to Tcl's own allocator, without changing the live count.
    if (ours->erase(ptr) == 0) {
	original->tcl_Free(ptr);
	return;
    }
    counts.live--;
    std::free(ptr);
}

char *reallocBlock(char *ptr, unsigned int size, bool attempt) {
    noteSize(size);
    // As with realloc, a null block means a new allocation, which is then counted and capped like
    // any other.
    if (!ptr) {
	return attempt ? sysAttemptAlloc(size) : sysAlloc(size);
    }
    // A block that Tcl supplied stays with Tcl. Such a call is not counted as an attempt and
    // cannot be made to fail here.
    if (ours->count(ptr) == 0) {
	return attempt ? original->tcl_AttemptRealloc(ptr, size) : original->tcl_Realloc(ptr, size);
    }
    // The refusal comes before anything is changed, so the caller's old block stays valid,
    // registered and counted as live.
    if (attempt && attemptFails(size)) {
	counts.refused++;
	return nullptr;
    }
    // The old address is taken out first because a successful realloc ends its life; if realloc
    // fails, the block is untouched and the address is put back. The live count does not change,
    // since one block replaces another.
    ours->erase(ptr);
    void *p = std::realloc(ptr, size ? size : 1);
    if (!p) {
	ours->insert(ptr);
	if (attempt) {
	    counts.refused++;
	    return nullptr;
	}
	std::fprintf(stderr, "vexfuzz: Tcl_Realloc(%u) failed\n", size);
	std::abort();
    }
    ours->insert(p);
    return static_cast<char *>(p);
}

char *sysRealloc(char *ptr, unsigned int size) {
    return reallocBlock(ptr, size, false);
}

char *sysAttemptRealloc(char *ptr, unsigned int size) {
    return reallocBlock(ptr, size, true);
}

/*
 * ----------------------------------------------------------------------
 * Input decoding.
 * ----------------------------------------------------------------------
 */

/* Reads an input front to back; past its end every byte reads as zero. */
class Cursor {
  public:
    Cursor(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    // Thanks to the zeros, even an empty input yields a full set of settings, and the targets need
    // no length checks.
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() {
	// The low byte is fetched in its own statement because the order in which the two sides of |
	// are evaluated is not fixed. The bytes 0x34 0x12 give 0x1234.
	uint16_t lo = u8();
	return static_cast<uint16_t>(lo | (u8() << 8));
    }
    /* Up to the next line feed (taken, not returned), at most max bytes. */
    std::string line(size_t max) {
	std::string s;
	// When max is reached before a line feed, the remaining characters are not skipped; they
	// become the start of the next field.
	while (p_ < end_ && *p_ != '\n' && s.size() < max) {
	    s.push_back(static_cast<char>(*p_++));
	}
	if (p_ < end_ && *p_ == '\n') {
	    p_++;
	}
	return s;
    }
    std::string rest() {
	std::string s(reinterpret_cast<const char *>(p_), end_ - p_);
	p_ = end_;
	return s;
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// The cap on an options line. Anything past it is read as the field that follows.
constexpr size_t MAX_OPTIONS = 512;

// Codes below 0xF0 stand for themselves and the top sixteen for the largest ints: 0xF0 gives
// INT_MAX - 15 and 0xFF gives INT_MAX. One byte can thus reach both ordinary positions and the
// overflow range.
int coord8(uint8_t code) {
    return code < 0xF0 ? code : INT_MAX - (0xFF - code);
}

// The same scheme with two bytes: values up to 0xFFEF are literal, and 0xFFF0 to 0xFFFF become
// INT_MAX - 15 to INT_MAX.
int coord16(uint16_t code) {
    return code < 0xFFF0 ? code : INT_MAX - (0xFFFF - code);
}

/* A Tcl object held for one input. */
class ObjRef {
  public:
    // A new Tcl object has a reference count of zero, so without this reference a callee that
    // takes and drops its own would free it.
    explicit ObjRef(Tcl_Obj *obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
    ~ObjRef() { Tcl_DecrRefCount(obj_); }
    // A copy would drop the same reference twice.
    ObjRef(const ObjRef &) = delete;
    ObjRef &operator=(const ObjRef &) = delete;
    Tcl_Obj *get() const { return obj_; }

  private:
    Tcl_Obj *obj_;
};

/* Bytes as a pure string object: one character per byte, as Latin-1. */
Tcl_Obj *latin1Obj(const std::string &bytes) {
    std::vector<Tcl_UniChar> chars(bytes.begin(), bytes.end());
    for (size_t i = 0; i < bytes.size(); i++) {
	// Where char is signed, the constructor above has turned a byte such as 0xE9 into 0xFFE9;
	// going through unsigned char gives the intended 0x00E9.
	chars[i] = static_cast<unsigned char>(bytes[i]);
    }
    return Tcl_NewUnicodeObj(chars.data(), static_cast<int>(chars.size()));
}

/*
 * Bytes as text a script could have made of them: what [encoding
 * convertfrom utf-8] gives for them, valid UTF-8 in Tcl's form (a byte
 * outside a valid sequence stands for its Latin-1 character, NUL is
 * written C0 80), as Tcl_NewStringObj expects. Raw bytes with invalid
 * sequences or NUL are no string a script can build, and Tcl's own code
 * misreads them (its allocator was seen to crash): a false finding that
 * would hide the real ones.
 */
Tcl_Obj *scriptText(const std::string &bytes) {
    Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8, bytes.data(), static_cast<int>(bytes.size()), &ds);
    Tcl_FreeEncoding(utf8);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

std::string describeRegion(long long srcX, long long srcY, long long width, long long height,
	int destX, int destY) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "region src (%lld,%lld) size %lldx%lld dest (%d,%d)",
	    srcX, srcY, width, height, destX, destY);
    return buf;
}

/*
 * The puts and expands of a read that returned TCL_OK, against the image
 * size the match reported and the region asked for: one expand to the
 * clipped region's far corner, then puts down the clipped rows in order,
 * each row once, each block the clipped columns at destX with the width
 * asked: grey or red-green-blue bytes overlaid, or those and an alpha set.
 */
void checkTransfer(const seam::Photo &photo, long long fileWidth, long long fileHeight,
	long long srcX, long long srcY, long long width, long long height, int destX,
	int destY) {
    const std::string where = describeRegion(srcX, srcY, width, height, destX, destY);
    long long clipWidth = srcX + width > fileWidth ? fileWidth - srcX : width;
    long long clipHeight = srcY + height > fileHeight ? fileHeight - srcY : height;
    if (clipWidth <= 0 || clipHeight <= 0 || srcX >= fileWidth || srcY >= fileHeight) {
	if (!photo.puts.empty() || !photo.expands.empty()) {
	    fail("read of an empty region touched the photo: " + where);
	}
	return;
    }
    if (photo.expands.size() != 1 || photo.expands[0].first != destX + clipWidth
	    || photo.expands[0].second != destY + clipHeight) {
	fail("photo not expanded once to the clipped region: " + where);
    }
    long long next = destY;
    for (size_t k = 0; k < photo.puts.size(); k++) {
	const seam::Put &p = photo.puts[k];
	if (p.x != destX || p.y != next || p.width != width || p.height < 1
		|| p.blockWidth != clipWidth || p.blockHeight != p.height
		|| p.compRule != (p.pixelSize == 4 ? TK_PHOTO_COMPOSITE_SET : 0)
		|| (p.pixelSize != 1 && p.pixelSize != 3 && p.pixelSize != 4)
		|| p.pitch < p.pixelSize * clipWidth) {
	    fail("put " + std::to_string(k) + " out of place: " + where);
	    return;
	}
	next += p.height;
    }
    if (next != destY + clipHeight) {
	fail("puts do not cover the clipped rows once each: " + where);
    }
}

/*
 * True when the seam's photo refused to grow for the last expand or put,
 * as Tk does when its image buffer cannot be had: a put of an area far
 * wider than the image, which Tk itself never asks for.
 */
bool photoRefusedToGrow(const seam::Photo &photo, const std::string &result) {
    if (result != "not enough free memory for image buffer") {
	return false;
    }
    long long w = photo.width, h = photo.height;
    // The last put decides if there was one, since the expand comes before the puts; otherwise the
    // expand does. The far edges are added in long long, as they can pass INT_MAX.
    if (!photo.puts.empty()) {
	const seam::Put &p = photo.puts.back();
	w = std::max(w, (long long)p.x + p.width);
	h = std::max(h, (long long)p.y + p.height);
    } else if (!photo.expands.empty()) {
	w = std::max(w, (long long)photo.expands.back().first);
	h = std::max(h, (long long)photo.expands.back().second);
    }
    return w * h > seam::Photo::maxPixels;
}

/* Reads every byte a decoding handle yields. */
std::string decodeAll(Tcl_Obj *text) {
    StreamHandle h;
    // The handle starts out zeroed, and beginDecode then sets it up for the text.
    std::memset(&h, 0, sizeof h);
    seam::table().beginDecode(text, 'M', &h);
    std::string out;
    char buf[4096];
    for (;;) {
	int n = seam::table().readBytes(&h, buf, sizeof buf);
	if (n > 0) {
	    out.append(buf, n);
	}
	// A read shorter than the buffer is taken as the end, which also covers zero and an error.
	if (n < (int)sizeof buf) {
	    return out;
	}
    }
}

} // namespace

// Null brings back the hook that aborts.
void setFailureHook(FailureHook hook) {
    failureHook = hook ? hook : abortHook;
}

void brokenPromise(const std::string &what) {
    fail(what);
}

// Only the outermost scope exchanges the table. Nested scopes share its table and its counters, so
// opening one does not reset the figures.
SysAllocScope::SysAllocScope() : saved_(tclStubsPtr) {
    if (depth++ == 0) {
	// Created once and kept for the whole process, because blocks may outlive the scope they were
	// taken in.
	if (!ours) {
	    ours = new std::unordered_set<void *>();
	}
	original = tclStubsPtr;
	// The whole table is copied first, so every call other than the five below still reaches Tcl
	// directly.
	patched = *tclStubsPtr;
	patched.tcl_Alloc = sysAlloc;
	patched.tcl_AttemptAlloc = sysAttemptAlloc;
	patched.tcl_Free = sysFree;
	patched.tcl_Realloc = sysRealloc;
	patched.tcl_AttemptRealloc = sysAttemptRealloc;
	tclStubsPtr = &patched;
	counts = AllocStats();
	failAttemptAt = 0;
    }
}

SysAllocScope::~SysAllocScope() {
    if (--depth == 0) {
	tclStubsPtr = static_cast<const TclStubs *>(saved_);
	/* Blocks still ours stay served by free() through the next scope. */
    }
}

const AllocStats &SysAllocScope::stats() const {
    return counts;
}

void SysAllocScope::failAttempt(long long n) {
    // n counts from now: after 5 attempts, failAttempt(2) refuses the seventh. Just that one is
    // refused and later ones may succeed; zero or less cancels the request.
    failAttemptAt = n > 0 ? counts.attempts + n : 0;
}

std::string readInput(uint8_t flags, const RegionCodes &r, const std::string &options,
	const std::string &data) {
    // Writes the layout that runRead takes apart: nine bytes, the options line, then the data. The
    // two must change together. Options that contain a line feed or exceed the line limit would
    // spill into the data.
    std::string s;
    s.push_back(static_cast<char>(flags));
    s.push_back(static_cast<char>(r.srcX));
    s.push_back(static_cast<char>(r.srcY));
    // Low byte first, as Cursor::u16 reads it.
    s.push_back(static_cast<char>(r.width & 0xFF));
    s.push_back(static_cast<char>(r.width >> 8));
    s.push_back(static_cast<char>(r.height & 0xFF));
    s.push_back(static_cast<char>(r.height >> 8));
    s.push_back(static_cast<char>(r.destX));
    s.push_back(static_cast<char>(r.destY));
    s += options;
    s.push_back('\n');
    s += data;
    return s;
}

namespace {

/*
 * The tuning of one input: threads, piece and put sizes, reading once or
 * twice and the gaps read across picked by a hash of its bytes.
 */
vexraw::ReadTuning tuningFor(const uint8_t *input, size_t size) {
    // The hash depends on nothing but the input, so an input that fails runs again with the same
    // threads and sizes.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) {
	h = (h ^ input[i]) * 16777619u;
    }
    static const int threads[] = {1, 2, 4, 4};
    static const size_t pieces[] = {1, 7, 64, 4096, size_t(256) << 10};
    static const size_t puts[] = {1, 100, size_t(256) << 10};
    // Clears the tuning of an earlier input first, so the fields not set below start from the same
    // values each time.
    vexraw::setReadTuning(nullptr);
    vexraw::ReadTuning t = vexraw::currentReadTuning();
    // Different bits of the hash drive each choice. For h = 6 the picks are threads[2] = 4,
    // pieces[1] = 7 and puts[0] = 1, and both conditions below are false.
    t.threads = threads[h % 4];
    t.threadMinBytes = 1;
    t.threadStartBytes = 0;
    t.pieceBytes = pieces[(h >> 2) % 5];
    t.putBytes = puts[(h >> 5) % 3];
    /* Files small enough to be read once, or read twice as large ones
     * are; the rows of a region read across gaps, or one by one. */
    if ((h >> 7) % 2) {
	t.readOnceBytes = 0;
    }
    if ((h >> 8) % 2) {
	t.rowGapBytes = 0;
    }
    return t;
}

/* The tuning of one input, given back when the scope ends. */
class TuningScope {
  public:
    explicit TuningScope(const vexraw::ReadTuning &t) { vexraw::setReadTuning(&t); }
    ~TuningScope() { vexraw::setReadTuning(nullptr); }
    TuningScope(const TuningScope &) = delete;
    TuningScope &operator=(const TuningScope &) = delete;
};

/*
 * A read-only file channel over the data, held in memory (memfd): a plain
 * file as far as the reader can tell. Closed by its owner.
 */
class MemoryFile {
  public:
    explicit MemoryFile(const std::string &data) {
	int fd = memfd_create("vexfuzz", 0);
	if (fd < 0) {
	    std::perror("vexfuzz: memfd_create");
	    std::abort();
	}
	size_t done = 0;
	// write may take less than it was offered, so the loop goes on from the bytes already stored.
	while (done < data.size()) {
	    ssize_t n = write(fd, data.data() + done, data.size() - done);
	    if (n <= 0) {
		std::perror("vexfuzz: write");
		std::abort();
	    }
	    done += static_cast<size_t>(n);
	}
	// Writing left the file position at the end; without this the channel would find no data.
	lseek(fd, 0, SEEK_SET);
	// From here the channel owns the descriptor, and Tcl_Close in the destructor closes it.
	chan_ = Tcl_MakeFileChannel(reinterpret_cast<ClientData>(static_cast<intptr_t>(fd)),
		TCL_READABLE);
	// Without binary translation Tcl could change line ends or decode characters, and the reader
	// would not see the input's own bytes.
	Tcl_SetChannelOption(nullptr, chan_, "-translation", "binary");
    }
    ~MemoryFile() { Tcl_Close(nullptr, chan_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    Tcl_Channel channel() const { return chan_; }

  private:
    Tcl_Channel chan_;
};

} // namespace

void runRead(seam::Fixture &fx, const uint8_t *input, size_t size, ReadSource source) {
    const bool base64 = source == SOURCE_BASE64;
    const vexraw::ReadTuning tuning = tuningFor(input, size);
    Cursor in(input, size);
    uint8_t flags = in.u8();
    int srcX = coord8(in.u8());
    int srcY = coord8(in.u8());
    int width = coord16(in.u16());
    int height = coord16(in.u16());
    int destX = in.u8();
    int destY = in.u8();
    std::string options = in.line(MAX_OPTIONS);
    std::string data = in.rest();
    /* Tk never asks for an area whose far edge lies beyond the int range. */
    width = std::min<long long>(width, INT_MAX - destX);
    height = std::min<long long>(height, INT_MAX - destY);

    fx.resetResult();
    fx.io = seam::StreamControl();
    ObjRef format(scriptText("raw " + options + (base64 ? "" : " -uuencode 0")));
    ObjRef dataObj((flags & READ_STRING_OBJ) ? latin1Obj(data)
	    : Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(data.data()),
		    (int)data.size()));
    std::unique_ptr<MemoryFile> file;
    if (source == SOURCE_FILE) {
	file.reset(new MemoryFile(data));
    }
    SysAllocScope scope;
    TuningScope tuned(tuning);

    int fileWidth = -1, fileHeight = -1;
    int matched = file ? vexraw::ChnMatch(file->channel(), "f.raw", format.get(), &fileWidth,
				  &fileHeight, fx.interp)
		       : vexraw::ObjMatch(dataObj.get(), format.get(), &fileWidth, &fileHeight,
				  fx.interp);
    if (matched != 0 && matched != 1) {
	fail("match answered " + std::to_string(matched));
    }
    if (scope.stats().live != 0) {
	fail("match left " + std::to_string(scope.stats().live) + " blocks allocated");
    }
    fx.resetResult();
    if (file) {
	/* Tk goes back to the start of the file after a match. */
	Tcl_Seek(file->channel(), 0, SEEK_SET);
    }

    bool noSize = false;
    if (flags & READ_TK_REGION) {
	/* Tk reads only what matched, from -from up to the image's edge; a
	 * size of 0 by 0 it reads as a region of nothing. */
	if (matched != 1) {
	    return;
	}
	noSize = fileWidth == 0 && fileHeight == 0;
	if (noSize) {
	    srcX = srcY = width = height = 0;
	} else if (fileWidth - (long long)srcX <= 0 || fileHeight - (long long)srcY <= 0) {
	    return;
	} else {
	    width = fileWidth - srcX;
	    height = fileHeight - srcY;
	}
    }

    seam::Photo photo;
    const int nth = flags >> 4;
    const long long attemptsBefore = scope.stats().attempts;
    if (flags & READ_FAIL_ALLOC) {
	scope.failAttempt(nth ? nth : 1);
    }
    if (flags & READ_FAIL_PHOTO) {
	photo.failPutAt = nth;
	photo.failExpand = nth == 0;
    }
    int rc = file ? vexraw::ChnRead(fx.interp, file->channel(), "f.raw", format.get(),
			    photo.handle(), destX, destY, width, height, srcX, srcY)
		  : vexraw::ObjRead(fx.interp, dataObj.get(), format.get(), photo.handle(), destX,
			    destY, width, height, srcX, srcY);
    const std::string where = describeRegion(srcX, srcY, width, height, destX, destY);
    if (scope.stats().live != 0) {
	fail("read left " + std::to_string(scope.stats().live) + " blocks allocated: " + where);
    }
    if (noSize && rc != TCL_ERROR) {
	fail("read after a match of no size did not fail: " + where);
    }
    const bool allocFailed = (flags & READ_FAIL_ALLOC)
	    && scope.stats().attempts - attemptsBefore >= (nth ? nth : 1);
    const bool expandFailed = photo.failExpand && !photo.expands.empty();
    const bool putFailed = photo.failPutAt > 0 && (int)photo.puts.size() >= photo.failPutAt;
    if ((allocFailed || expandFailed || putFailed) && rc != TCL_ERROR) {
	fail("a failed allocation, expand or put was reported as success: " + where);
    }
    if (rc == TCL_ERROR) {
	if (fx.result().empty()) {
	    fail("read failed without a message: " + where);
	}
	if (putFailed) {
	    if ((int)photo.puts.size() != photo.failPutAt || photo.expands.size() != 1) {
		fail("rows put after a failed put: " + where);
	    }
	} else if (expandFailed) {
	    if (!photo.puts.empty() || photo.expands.size() != 1) {
		fail("rows put after a failed expand: " + where);
	    }
	} else if ((!photo.puts.empty() || !photo.expands.empty())
		&& !photoRefusedToGrow(photo, fx.result())) {
	    fail("failed read touched the photo: " + fx.result());
	}
	return;
    }
    if (rc != TCL_OK) {
	fail("read returned " + std::to_string(rc));
	return;
    }
    if (matched != 1) {
	fail("read succeeded on data the match refused: " + where);
	return;
    }
    checkTransfer(photo, fileWidth, fileHeight, srcX, srcY, width, height, destX, destY);
}

std::string writeInput(const BlockCodes &b, const std::string &options,
	const std::string &pixels) {
    // Writes the layout that runWrite parses: width, height, pixel size, four offsets and slack,
    // eight bytes in all, then the options line and the pixels.
    std::string s;
    s.push_back(static_cast<char>(b.width));
    s.push_back(static_cast<char>(b.height));
    // Stored as one less because runWrite computes 1 + byte % 8: a size of 3 is stored as 2 and
    // read back as 3. Sizes 1 to 8 survive the trip.
    s.push_back(static_cast<char>(b.pixelSize - 1));
    for (uint8_t o : b.offset) {
	s.push_back(static_cast<char>(o));
    }
    s.push_back(static_cast<char>(b.slack));
    s += options;
    s.push_back('\n');
    s += pixels;
    return s;
}

void runWrite(seam::Fixture &fx, const uint8_t *input, size_t size) {
    Cursor in(input, size);
    int width = in.u8() & 63;
    int height = in.u8() & 63;
    int pixelSize = 1 + in.u8() % 8;
    int offset[4];
    for (int &o : offset) {
	o = in.u8() % pixelSize;
    }
    int pitch = width * pixelSize + (in.u8() & 15);
    std::string options = in.line(MAX_OPTIONS);
    std::string pixels = in.rest();

    /* Exactly the bytes a block of this geometry spans, so that a read
     * past it is caught. */
    size_t span = height > 0 ? (size_t)(height - 1) * pitch + (size_t)width * pixelSize : 0;
    std::vector<unsigned char> storage(span ? span : 1);
    for (size_t i = 0; i < span; i++) {
	storage[i] = pixels.empty() ? static_cast<unsigned char>(i * 7 + 3)
		: static_cast<unsigned char>(pixels[i % pixels.size()]);
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = storage.data();
    block.width = width;
    block.height = height;
    block.pitch = pitch;
    block.pixelSize = pixelSize;
    for (int i = 0; i < 4; i++) {
	block.offset[i] = offset[i];
    }

    fx.resetResult();
    fx.io = seam::StreamControl();
    ObjRef format(scriptText("raw " + options));
    SysAllocScope scope;

    vexraw::FormatOpts opts;
    bool parsed = vexraw::ParseFormatOpts(fx.interp, format.get(), &opts) == TCL_OK;
    fx.resetResult();
    bool layout = parsed && (opts.nchan == 1 || opts.nchan == 3 || opts.nchan == 4);

    int rc = vexraw::StringWrite(fx.interp, format.get(), &block);
    if (scope.stats().live != 0) {
	fail("write left " + std::to_string(scope.stats().live) + " blocks allocated");
    }
    if (!layout) {
	if (rc != TCL_ERROR || fx.result().empty()) {
	    fail("write with options \"" + options + "\" did not fail with a message");
	}
	return;
    }
    if (rc != TCL_OK) {
	fail("write failed: " + fx.result());
	return;
    }
    ObjRef text(Tcl_GetObjResult(fx.interp));
    fx.resetResult();

    /* The stream that must have been written. */
    const int nChans = opts.nchan;
    const bool topDown = opts.scanOrder == 1;
    char head[256];
    std::snprintf(head, sizeof head,
	    "Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=%d\nByteOrder=%s\nScanOrder=%s\n"
	    "PixelType=byte\n", width, height, nChans, vexraw::hostIsIntel() ? "Intel" : "Motorola",
	    topDown ? "TopDown" : "BottomUp");
    const int maxFirst = offset[0] > offset[2] ? offset[0] : offset[2];
    const int alpha = maxFirst + 1 < pixelSize ? maxFirst + 1 : offset[0];
    std::string expected = head;
    std::vector<std::array<unsigned char, 3>> rgb((size_t)width * height);
    std::vector<unsigned char> alphas((size_t)width * height, 255);
    for (int k = 0; k < height; k++) {
	int r = topDown ? k : height - 1 - k;
	for (int x = 0; x < width; x++) {
	    const unsigned char *px = storage.data() + (size_t)r * pitch + (size_t)x * pixelSize;
	    rgb[(size_t)r * width + x] = {px[offset[0]], px[offset[1]], px[offset[2]]};
	    expected.push_back(static_cast<char>(px[offset[0]]));
	    if (nChans >= 3) {
		expected.push_back(static_cast<char>(px[offset[1]]));
		expected.push_back(static_cast<char>(px[offset[2]]));
	    }
	    if (nChans == 4) {
		expected.push_back(static_cast<char>(px[alpha]));
		alphas[(size_t)r * width + x] = px[alpha];
	    }
	}
    }
    std::string written = decodeAll(text.get());
    if (written != expected) {
	size_t at = 0;
	while (at < written.size() && at < expected.size() && written[at] == expected[at]) {
	    at++;
	}
	fail("written stream differs at byte " + std::to_string(at) + " of "
		+ std::to_string(expected.size()) + " (got " + std::to_string(written.size())
		+ " bytes) for options \"" + options + "\"");
	return;
    }

    /* Read it back as a script would: image create photo -data $text. */
    ObjRef plain(Tcl_NewStringObj("raw", -1));
    seam::Photo photo;
    rc = vexraw::ObjRead(fx.interp, text.get(), plain.get(), photo.handle(), 0, 0, width,
	    height, 0, 0);
    if (scope.stats().live != 0) {
	fail("read back left " + std::to_string(scope.stats().live) + " blocks allocated");
    }
    if (width == 0 || height == 0) {
	if (rc != TCL_ERROR || fx.result().empty()) {
	    fail("read back of a stream the header refuses did not fail with a message");
	}
	return;
    }
    if (rc != TCL_OK) {
	fail("read back failed: " + fx.result());
	return;
    }
    for (int y = 0; y < height; y++) {
	for (int x = 0; x < width; x++) {
	    std::array<unsigned char, 4> got = photo.pixel(x, y);
	    const std::array<unsigned char, 3> &want = rgb[(size_t)y * width + x];
	    unsigned char g = nChans == 1 ? want[0] : want[1];
	    unsigned char b = nChans == 1 ? want[0] : want[2];
	    /* Four channels read back with their alpha, set as stored. */
	    if (got[0] != want[0] || got[1] != g || got[2] != b
		    || got[3] != alphas[(size_t)y * width + x]) {
		fail("pixel (" + std::to_string(x) + "," + std::to_string(y)
			+ ") read back differs for options \"" + options + "\"");
		return;
	    }
	}
    }
}

std::string encode(seam::Fixture &fx, const std::string &bytes) {
    StreamHandle h = fx.encoder();
    // With nothing to encode no write is made, and the handle is finished as it stands.
    if (!bytes.empty()) {
	seam::table().writeBytes(&h, bytes.data(), (int)bytes.size());
    }
    return fx.finish(&h);
}

/*
 * ----------------------------------------------------------------------
 * The Tcl interface.
 * ----------------------------------------------------------------------
 */

std::string interfaceInput(uint8_t flags, const std::string &loadOptions,
	const std::string &mapOptions, const std::string &region, const std::string &data) {
    // The order must match runInterface. The three texts must not contain line feeds, since each
    // ends at the first one; the data may hold anything.
    return std::string(1, static_cast<char>(flags)) + loadOptions + "\n" + mapOptions + "\n"
	    + region + "\n" + data;
}

namespace {

// Set for the length of one runInterface call. While it is null, looking up the photo finds
// nothing.
seam::Photo *interfacePhoto = nullptr;

/* The seam's answers to map's questions of Tk: one photo, "photo", and
 * colours written #rrggbb. */
Tk_PhotoHandle findSeamPhoto(Tcl_Interp *, const char *name) {
    return interfacePhoto && std::strcmp(name, "photo") == 0 ? interfacePhoto->handle() : nullptr;
}

int lookupHexColor(Tcl_Interp *interp, const char *name, unsigned char rgb[3]) {
    unsigned r, g, b;
    // The length check refuses short and long forms that sscanf alone would accept. "#ff8000"
    // gives 255, 128 and 0.
    if (std::strlen(name) == 7 && std::sscanf(name, "#%2x%2x%2x", &r, &g, &b) == 3) {
	rgb[0] = static_cast<unsigned char>(r);
	rgb[1] = static_cast<unsigned char>(g);
	rgb[2] = static_cast<unsigned char>(b);
	return TCL_OK;
    }
    Tcl_AppendResult(interp, "unknown color name \"", name, "\"", static_cast<char *>(nullptr));
    return TCL_ERROR;
}

/* The words of an option line, or the whole line as one word when it is
 * not a list. */
std::vector<Tcl_Obj *> optionWords(Tcl_Obj *line) {
    int n = 0;
    Tcl_Obj **items = nullptr;
    // The null interpreter keeps the parse error of a malformed line out of the result.
    if (Tcl_ListObjGetElements(nullptr, line, &n, &items) != TCL_OK) {
	return {line};
    }
    // The pointers are borrowed from the list without references of their own, so the line must
    // outlive their use.
    return std::vector<Tcl_Obj *>(items, items + n);
}

/*
 * Runs one command; a result code other than TCL_OK or TCL_ERROR, and an
 * error without a message or an errorCode, are broken promises.
 */
int evalWords(seam::Fixture &fx, const std::vector<Tcl_Obj *> &words, const std::string &what) {
    fx.resetResult();
    // Words fresh from word() have no references yet. Taking one before the call and dropping it
    // afterwards frees them, while objects held elsewhere live on.
    for (Tcl_Obj *w : words) {
	Tcl_IncrRefCount(w);
    }
    const int code = Tcl_EvalObjv(fx.interp, static_cast<int>(words.size()),
	    const_cast<Tcl_Obj **>(words.data()), TCL_EVAL_GLOBAL);
    for (Tcl_Obj *w : words) {
	Tcl_DecrRefCount(w);
    }
    if (code != TCL_OK && code != TCL_ERROR) {
	fail(what + " answered " + std::to_string(code));
    }
    if (code == TCL_ERROR) {
	const char *errorCode = Tcl_GetVar2(fx.interp, "errorCode", nullptr, TCL_GLOBAL_ONLY);
	if (fx.result().empty()) {
	    fail(what + " failed without a message");
	}
	/* The seam's photo fails without the errorCode that Tk's sets. */
	const bool photoFailed = fx.result() == "not enough free memory for image buffer";
	// NONE is what Tcl stores when a command fails without setting an errorCode, so it counts as
	// missing.
	if (!photoFailed && (errorCode == nullptr || std::string(errorCode) == "NONE")) {
	    fail(what + " failed without an errorCode: " + fx.result());
	}
    }
    return code;
}

// Returned without a reference, so it must go straight to something that takes one, as evalWords
// and ObjRef do.
Tcl_Obj *word(const char *text) {
    return Tcl_NewStringObj(text, -1);
}

/* An integer entry of the dict in the interpreter's result. */
long long dictNumber(seam::Fixture &fx, const char *key) {
    Tcl_Obj *value = nullptr;
    Tcl_WideInt n = -1;
    ObjRef keyObj(word(key));
    if (Tcl_DictObjGet(nullptr, Tcl_GetObjResult(fx.interp), keyObj.get(), &value) != TCL_OK
	    || value == nullptr || Tcl_GetWideIntFromObj(nullptr, value, &n) != TCL_OK) {
	fail(std::string("info has no number ") + key);
    }
    // If the entry is missing and the failure hook returns, the caller gets -1.
    return n;
}

/* The subcommands of a loaded image, each checked as far as the input
 * lets the result be known. */
void exerciseKept(seam::Fixture &fx, Tcl_Obj *name, Tcl_Obj *mapLine, Tcl_Obj *region) {
    if (evalWords(fx, {name, word("info")}, "info") != TCL_OK) {
	fail("info of a loaded image failed: " + fx.result());
	return;
    }
    const long long width = dictNumber(fx, "width"), height = dictNumber(fx, "height");
    const long long channels = dictNumber(fx, "channels");
    /* databytes counts every kept plane; samples gives one. */
    const long long depth = dictNumber(fx, "depth");
    const long long databytes = depth > 0 ? dictNumber(fx, "databytes") / depth : -1;
    const long long pixelSamples = width * height * channels;
    const long long sampleBytes = pixelSamples > 0 ? databytes / pixelSamples : 0;

    evalWords(fx, {name, word("stats")}, "stats");
    evalWords(fx, {name, word("stats"), word("-region"), region}, "stats -region");
    evalWords(fx, {name, word("histogram"), word("-bins"), word("7")}, "histogram");
    evalWords(fx, {name, word("percentile"), word("37.5")}, "percentile");
    int n = 0;
    Tcl_Obj **xy = nullptr;
    if (Tcl_ListObjGetElements(nullptr, region, &n, &xy) == TCL_OK && n >= 2) {
	evalWords(fx, {name, word("value"), xy[0], xy[1]}, "value");
    }
    if (evalWords(fx, {name, word("samples")}, "samples") == TCL_OK) {
	int length = 0;
	Tcl_GetByteArrayFromObj(Tcl_GetObjResult(fx.interp), &length);
	if (length != databytes) {
	    fail("samples gave " + std::to_string(length) + " bytes of " + std::to_string(databytes));
	}
    }
    if (evalWords(fx, {name, word("samples"), word("-region"), region}, "samples -region") == TCL_OK) {
	int length = 0;
	Tcl_GetByteArrayFromObj(Tcl_GetObjResult(fx.interp), &length);
	int c[4];
	Tcl_Obj **r = nullptr;
	if (Tcl_ListObjGetElements(nullptr, region, &n, &r) != TCL_OK || n != 4) {
	    fail("samples took a region that is no list of four");
	    return;
	}
	for (int i = 0; i < 4; i++) {
	    Tcl_GetIntFromObj(nullptr, r[i], &c[i]);
	}
	const long long want = (long long)(c[2] - c[0]) * (c[3] - c[1]) * channels * sampleBytes;
	if (length != want) {
	    fail("samples -region gave " + std::to_string(length) + " bytes, not " + std::to_string(want));
	}
    }
    std::vector<Tcl_Obj *> map = {name, word("map"), word("photo")};
    for (Tcl_Obj *w : optionWords(mapLine)) {
	map.push_back(w);
    }
    const int before = static_cast<int>(interfacePhoto->puts.size());
    if (evalWords(fx, map, "map") == TCL_OK) {
	for (size_t i = before; i < interfacePhoto->puts.size(); i++) {
	    const seam::Put &p = interfacePhoto->puts[i];
	    if (p.x < 0 || p.y < 0 || p.x + (long long)p.width > interfacePhoto->width
		    || p.y + (long long)p.height > interfacePhoto->height) {
		fail("map put beyond the photo it expanded");
	    }
	    /* grey, RGB, or RGB with an alpha, which only byte channels give */
	    if (p.pixelSize != 1 && p.pixelSize != 3 && !(p.pixelSize == 4 && sampleBytes == 1)) {
		fail("map put pixels of " + std::to_string(p.pixelSize) + " bytes");
	    }
	}
    }
}

} // namespace

void runInterface(seam::Fixture &fx, const uint8_t *input, size_t size) {
    Cursor in(input, size);
    const uint8_t flags = in.u8();
    const std::string loadText = in.line(MAX_OPTIONS);
    const std::string mapText = in.line(MAX_OPTIONS);
    const std::string regionText = in.line(64);
    const std::string data = in.rest();
    vexraw::CreateInterfaceCommands(fx.interp);
    fx.resetResult();
    fx.io = seam::StreamControl();

    ObjRef loadLine(scriptText(loadText));
    ObjRef mapLine(scriptText(mapText));
    ObjRef region(scriptText(regionText));
    ObjRef dataObj((flags & IFACE_STRING_OBJ) ? latin1Obj(data)
	    : Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(data.data()),
		    static_cast<int>(data.size())));
    seam::Photo photo;
    interfacePhoto = &photo;
    const vexraw::DisplayHooks saved = vexraw::displayHooks;
    vexraw::displayHooks = {findSeamPhoto, lookupHexColor};
    {
	SysAllocScope scope;
	if (flags & IFACE_FAIL_ALLOC) {
	    scope.failAttempt((flags >> 4) ? (flags >> 4) : 1);
	}
	std::vector<Tcl_Obj *> load = {word("vex::raw::load"), word("-data"), dataObj.get()};
	for (Tcl_Obj *w : optionWords(loadLine.get())) {
	    load.push_back(w);
	}
	if (evalWords(fx, load, "load") == TCL_OK) {
	    ObjRef name(Tcl_DuplicateObj(Tcl_GetObjResult(fx.interp)));
	    exerciseKept(fx, name.get(), mapLine.get(), region.get());
	    evalWords(fx, {name.get(), word("destroy")}, "destroy");
	    Tcl_CmdInfo info;
	    if (Tcl_GetCommandInfo(fx.interp, Tcl_GetString(name.get()), &info)) {
		fail("destroy left the command " + std::string(Tcl_GetString(name.get())));
	    }
	} else if (scope.stats().live != 0) {
	    fail("a failed load left " + std::to_string(scope.stats().live) + " blocks");
	}
	if (scope.stats().live != 0) {
	    fail("load and destroy left " + std::to_string(scope.stats().live) + " blocks");
	}
    }
    vexraw::displayHooks = saved;
    interfacePhoto = nullptr;
    fx.resetResult();
}

} // namespace vexfuzz
