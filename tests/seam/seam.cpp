/*
 * seam.cpp --
 *
 *	The test seam: the base library's table with its stream slots wrapped
 *	for accounting and failure injection, a photo image that records and
 *	applies what the code under test does to it, and the fixture that
 *	installs the table for one test.
 */

#include "seam.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <climits>
#include <stdexcept>

#include "../../base/base_table.h"
#include "../../basecall/base_binding.h"
#include "seam_stubs.h"

namespace seam {

namespace {

// Stands between the code under test and the base library, so that a test can count calls, limit
// data and inspect photo output. A Fixture installs table() and puts the earlier table back when
// it ends; in between, stream calls through the table land in the seam functions, which update
// this object and usually forward to the base library. Photo calls change the Photo behind the
// handle instead. This state is one per process and the Fixture constructor resets it, so a second
// live fixture would wipe the first one's counts and settings.
StreamControl control;

// Injected failures and sizes that are refused share this text, so a test cannot tell them apart
// by the message.
const char allocFailure[] = "not enough free memory for image buffer";

/* Tk's way of reporting a failed photo operation. */
void photoError(Tcl_Interp *interp, const char *message) {
    if (interp != nullptr) {
	Tcl_ResetResult(interp);
	Tcl_AppendResult(interp, message, nullptr);
    }
}

/*
 * Grows the photo to at least w by h, keeping its pixels.
 * Results: false when the size is beyond Photo::maxPixels.
 */
bool growPhoto(Photo &photo, int w, int h) {
    // Taking the larger of old and new in each direction means the photo never shrinks: a 10 by 2
    // photo asked for 4 by 5 becomes 10 by 5.
    int nw = std::max(w, photo.width), nh = std::max(h, photo.height);
    if (nw == photo.width && nh == photo.height) {
	return true;
    }
    // The product is formed in 64 bits and checked before anything is allocated, so a refused size
    // leaves the photo as it was.
    if (static_cast<long long>(nw) * nh > Photo::maxPixels) {
	return false;
    }
    std::vector<std::array<unsigned char, 4>> grid(static_cast<size_t>(nw) * nh,
	    std::array<unsigned char, 4>{0, 0, 0, 0});
    // Rows are copied one at a time because the row length changes. When 2 by 2 grows to 4 by 3,
    // pixel (0, 1) moves from index 2 to index 4. The loop needs the old width and height, so
    // these are set only after it.
    for (int y = 0; y < photo.height; y++) {
	std::copy_n(photo.rgba.begin() + static_cast<long>(y) * photo.width, photo.width,
		grid.begin() + static_cast<long>(y) * nw);
    }
    photo.rgba.swap(grid);
    photo.width = nw;
    photo.height = nh;
    return true;
}

/* Tk's source-over blend of one colour component. */
int srcOver(int srcColor, int srcAlpha, int dstColor, int dstAlpha) {
    // Integer division truncates at each step, so the order of the operations is part of the
    // result. Colour 200 at alpha 128 over an opaque 100 gives 200*128/255 = 100 plus
    // 255*127/255*100/255 = 49, together 149.
    return (srcColor * srcAlpha / 255) + dstAlpha * (255 - srcAlpha) / 255 * dstColor / 255;
}

/*
 * Applies a put to the grid as Tk_PhotoPutBlock does: the block repeats
 * over a larger area, red/green/blue/alpha come from the offsets, and the
 * overlay rule blends pixels that are not opaque.
 */
void applyPut(Photo &photo, const Tk_PhotoImageBlock *block, int x, int y, int width,
	int height, int compRule) {
    // From here on alphaOffset is relative to the red byte, and 0 means that the block has no
    // alpha and is opaque. With a pixelSize of 3 and offset[3] of 3, the offset lies outside the
    // pixel and becomes 0.
    int alphaOffset = block->offset[3];
    if (alphaOffset >= block->pixelSize || alphaOffset < 0) {
	alphaOffset = 0;
    } else {
	alphaOffset -= block->offset[0];
    }
    // srcLine already starts at the red byte, so green and blue are found by their distance from
    // red; either distance may be negative, as in blue-first pixels.
    int greenOffset = block->offset[1] - block->offset[0];
    int blueOffset = block->offset[2] - block->offset[0];
    for (int row = 0; row < height; row++) {
	const unsigned char *srcLine = block->pixelPtr + block->offset[0]
		+ static_cast<long>(row % block->height) * block->pitch;
	for (int col = 0; col < width; col++) {
	    const unsigned char *src = srcLine + static_cast<long>(col % block->width) * block->pixelSize;
	    // The grid must already reach x + width and y + height; nothing is clipped here.
	    auto &dst = photo.rgba[static_cast<size_t>(y + row) * photo.width + (x + col)];
	    int alpha = alphaOffset ? src[alphaOffset] : 255;
	    // A pixel is replaced outright when the rule says so, when it is opaque, or when nothing
	    // visible lies beneath it. A fully transparent source over a visible pixel matches neither
	    // branch and changes nothing.
	    if (compRule == TK_PHOTO_COMPOSITE_SET || !alphaOffset || alpha == 255 || dst[3] == 0) {
		dst = {src[0], src[greenOffset], src[blueOffset], static_cast<unsigned char>(alpha)};
	    } else if (alpha != 0) {
		// The old alpha is kept aside because all three colours and the new alpha are computed
		// from it. Alpha 128 over 64 gives 128 + 127*64/255 = 159.
		int dstAlpha = dst[3];
		dst[0] = static_cast<unsigned char>(srcOver(src[0], alpha, dst[0], dstAlpha));
		dst[1] = static_cast<unsigned char>(srcOver(src[greenOffset], alpha, dst[1], dstAlpha));
		dst[2] = static_cast<unsigned char>(srcOver(src[blueOffset], alpha, dst[2], dstAlpha));
		dst[3] = static_cast<unsigned char>(alpha + (255 - alpha) * dstAlpha / 255);
	    }
	}
    }
}

/* Copies the block's fields and the bytes that Tk would read. */
Put recordPut(const Tk_PhotoImageBlock *block, int x, int y, int width, int height, int compRule) {
    Put put{};
    put.x = x;
    put.y = y;
    put.width = width;
    put.height = height;
    put.compRule = compRule;
    put.blockWidth = block->width;
    put.blockHeight = block->height;
    put.pitch = block->pitch;
    put.pixelSize = block->pixelSize;
    std::copy_n(block->offset, 4, put.offset);
    if (width > 0 && height > 0 && block->pixelPtr != nullptr) {
	// A block larger than the area is read only in its top left part, and a smaller one is
	// recorded once, however often it repeats. A block 10 pixels wide put 4 wide at 3 bytes per
	// pixel gives 12 bytes per row.
	int rows = std::min(block->height, height);
	long rowBytes = static_cast<long>(std::min(block->width, width)) * block->pixelSize;
	for (int r = 0; r < rows; r++) {
	    const unsigned char *line = block->pixelPtr + static_cast<long>(r) * block->pitch;
	    // Rows are packed without the padding that pitch may leave between them, so the bytes of
	    // row r start at r * rowBytes. The copy lets a test look at them after the caller has
	    // reused its buffer.
	    put.bytes.insert(put.bytes.end(), line, line + rowBytes);
	}
    }
    return put;
}

/* Slot 10: the fake photo's Tk_PhotoPutBlock. */
int seamPutBlock(Tcl_Interp *interp, Tk_PhotoHandle handle, Tk_PhotoImageBlock *block, int x,
	int y, int width, int height, int compRule) {
    Photo &photo = *reinterpret_cast<Photo *>(handle);
    // Recorded before any check, so refused and empty puts appear in the list too, and failPutAt
    // counts them, starting from 1.
    photo.puts.push_back(recordPut(block, x, y, width, height, compRule));
    if (static_cast<int>(photo.puts.size()) == photo.failPutAt) {
	photoError(interp, allocFailure);
	return TCL_ERROR;
    }
    if (width <= 0 || height <= 0) {
	return TCL_OK;
    }
    // A negative position would index outside the grid in applyPut.
    if (x < 0 || y < 0) {
	photoError(interp, "seam: put at negative position");
	return TCL_ERROR;
    }
    // applyPut takes remainders by these two sizes, so zero must be stopped here.
    if (block->width <= 0 || block->height <= 0) {
	photoError(interp, "seam: put of an empty block");
	return TCL_ERROR;
    }
    /* Tk would overflow on an area whose far edge passes INT_MAX; the
     * fake photo refuses it as too large instead. */
    const long long right = static_cast<long long>(x) + width;
    const long long bottom = static_cast<long long>(y) + height;
    // The range tests come first so that the casts to int cannot lose anything: x = 1 with a width
    // of INT_MAX ends at 2147483648 and is refused before growPhoto runs.
    if (right > INT_MAX || bottom > INT_MAX
	    || !growPhoto(photo, static_cast<int>(right), static_cast<int>(bottom))) {
	photoError(interp, allocFailure);
	return TCL_ERROR;
    }
    applyPut(photo, block, x, y, width, height, compRule);
    return TCL_OK;
}

/* Slot 11: the fake photo's Tk_PhotoExpand. */
int seamExpand(Tcl_Interp *interp, Tk_PhotoHandle handle, int width, int height) {
    Photo &photo = *reinterpret_cast<Photo *>(handle);
    // Failed requests are recorded as well. With failExpand set, growPhoto is not called and the
    // photo keeps its size.
    photo.expands.emplace_back(width, height);
    if (photo.failExpand || !growPhoto(photo, width, height)) {
	photoError(interp, allocFailure);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/* Slot 0: counts, and fails with Tcl's message on request. */
Tcl_Channel seamOpen(Tcl_Interp *interp, const char *path, int permissions) {
    control.openCalls++;
    if (control.failOpen) {
	if (interp != nullptr) {
	    Tcl_AppendResult(interp, "couldn't open \"", path, "\": permission denied", nullptr);
	}
	return nullptr;
    }
    return vexbase::baseTable().openFileChannel(interp, path, permissions);
}

/* Slot 4: counts, and yields no more than the read budget. */
int seamRead(StreamHandle *handle, char *dst, int count) {
    control.readCalls++;
    // A negative budget means no limit. With a budget of 10, reads of 8 bytes yield 8, then 2,
    // then 0, which looks to the caller like the end of the data.
    long long ask = count;
    if (control.readBudget >= 0 && ask > control.readBudget) {
	ask = control.readBudget;
    }
    int got = ask > 0 ? vexbase::baseTable().readBytes(handle, dst, static_cast<int>(ask)) : 0;
    // Only bytes that were delivered use up the budget; a negative result from the base library is
    // passed on and charges nothing.
    if (got > 0) {
	control.bytesRead += got;
	if (control.readBudget >= 0) {
	    control.readBudget -= got;
	}
    }
    return got;
}

/* The base library's positional read, which the seam's wraps. */
StreamReadAtProc *baseReadAt = nullptr;

/*
 * The positional read of a description the seam has limited: clientData
 * holds the limit plus one (bytes from the handle's position), or null.
 */
/* Whether the data have been cut short while read (cutAfterPositional). */
bool cutWhileRead() {
    // The counter is read and raised atomically because positional reads may come from several
    // threads. A negative cutAfterPositional turns the cut off.
    return control.cutAfterPositional >= 0
	    && __atomic_load_n(&control.positionalBytes, __ATOMIC_RELAXED)
		    >= control.cutAfterPositional;
}

// The smallest of the budget, the limit given by seamDescribe and the cut applies. Unlike the
// budget in seamRead, it is a fixed end position and is not used up by reading.
int seamReadAt(const StreamAccess *access, Tcl_WideInt offset, char *dst, int count) {
    long long limit = control.positionalBudget;
    if (access->clientData != nullptr) {
	// Taking one off restores the limit. Storing it plus one keeps a limit of 0, held as 1,
	// distinct from the null that means no limit.
	const long long given = static_cast<long long>(reinterpret_cast<intptr_t>(access->clientData)) - 1;
	limit = limit < 0 || given < limit ? given : limit;
    }
    // Asked on each call, since the threshold may be crossed after the stream was described.
    if (cutWhileRead() && (limit < 0 || control.cutTo < limit)) {
	limit = control.cutTo;
    }
    if (limit >= 0) {
	// With a limit of 100, a read of 64 bytes at offset 90 is cut to 10, and one at offset 120
	// gets 0 without reaching the base library.
	const long long room = limit > offset ? limit - offset : 0;
	count = room < count ? static_cast<int>(room) : count;
    }
    __atomic_fetch_add(&control.positionalCalls, 1, __ATOMIC_RELAXED);
    const int got = count > 0 ? baseReadAt(access, offset, dst, count) : 0;
    if (got > 0) {
	__atomic_fetch_add(&control.positionalBytes, static_cast<long long>(got), __ATOMIC_RELAXED);
    }
    return got;
}

/* Hook 0: counts, and reports no more data than the budget, the
 * shrinking and a cut allow; positional reads then read no more either. */
int seamDescribe(StreamHandle *handle, StreamAccess *access) {
    control.describeCalls++;
    // The base library fills in the access first, because the steps below narrow what it reported.
    int code = vexbase::baseHooks().describeStream(handle, access);
    long long limit = -1;
    if (control.readBudget >= 0) {
	limit = control.readBudget;
    }
    // describeCalls already includes this call, so a shrinkAtDescribe of 2 takes effect from the
    // second description onwards.
    if (control.shrinkAtDescribe > 0 && control.describeCalls >= control.shrinkAtDescribe
	    && (limit < 0 || control.shrinkTo < limit)) {
	limit = control.shrinkTo;
    }
    if (cutWhileRead() && (limit < 0 || control.cutTo < limit)) {
	limit = control.cutTo;
    }
    // The wrapper goes in even when there is no limit, so that positional calls are still counted
    // and a later cut still applies. One variable holds the base function, so the latest
    // description sets it for every stream.
    if (access->readAt != nullptr) {
	baseReadAt = access->readAt;
	access->readAt = seamReadAt;
	access->clientData = limit >= 0 ? reinterpret_cast<void *>(static_cast<intptr_t>(limit + 1))
					: nullptr;
    }
    if (limit >= 0) {
	// The length is only ever lowered, or filled in when negative: with a limit of 100, 500
	// becomes 100 and 50 stays.
	if (access->length < 0 || access->length > limit) {
	    access->length = limit;
	}
	if (access->bytes == nullptr && access->readAt == nullptr) {
	    access->exact = 0;
	}
    }
    return code;
}

/* Hook 1: counts. */
Tcl_WideInt seamSkip(StreamHandle *handle, Tcl_WideInt count) {
    control.skipCalls++;
    return vexbase::baseHooks().skipBytes(handle, count);
}

// Starts as a copy of the base hooks, so hooks not replaced here behave as in the base library. It
// is static because table() keeps its address.
const TkvexHooks &hooks() {
    static const TkvexHooks seamHooks = [] {
	TkvexHooks h = vexbase::baseHooks();
	h.describeStream = seamDescribe;
	h.skipBytes = seamSkip;
	return h;
    }();
    return seamHooks;
}

/* Slot 5: records the value. */
int seamPutByte(int value, StreamHandle *handle) {
    control.putByteCalls++;
    control.putByteValues.push_back(value);
    return vexbase::baseTable().putByte(value, handle);
}

/* Slot 6: counts; the failWriteAt-th call writes nothing and answers 0. */
int seamWrite(StreamHandle *handle, const char *src, int count) {
    control.writeCalls++;
    // The call is counted before the comparison, so 1 fails the first write and 0 fails none.
    if (control.writeCalls == control.failWriteAt) {
	return 0;
    }
    return vexbase::baseTable().writeBytes(handle, src, count);
}

// Shifting makes the result independent of the host's byte order: 0x1234 in 2 bytes gives 34 12.
void appendLE(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) {
	out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void appendBE(std::string &out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) {
	out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// memcpy reads the bit pattern without breaking the aliasing rules; 1.0f gives 0x3F800000.
uint32_t floatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

// Built once, on first use, from a copy of the base table. The replacements call the base table
// directly; going through this one would make them call themselves.
const TkvexStubs &table() {
    static const TkvexStubs seamTable = [] {
	TkvexStubs t = vexbase::baseTable();
	t.hooks = &hooks();
	t.openFileChannel = seamOpen;
	t.readBytes = seamRead;
	t.putByte = seamPutByte;
	t.writeBytes = seamWrite;
	t.putPhotoBlock = seamPutBlock;
	t.expandPhoto = seamExpand;
	return t;
    }();
    return seamTable;
}

// Outside the photo the answer is transparent black, the same as for a pixel that growing added
// and no put has painted.
std::array<unsigned char, 4> Photo::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
	return {0, 0, 0, 0};
    }
    return rgba[static_cast<size_t>(y) * width + x];
}

// A wrong pixel count throws before the photo is touched.
void Photo::fill(int w, int h, const std::vector<std::array<unsigned char, 4>> &pixels) {
    if (pixels.size() != static_cast<size_t>(w) * h) {
	throw std::invalid_argument("seam::Photo::fill: pixel count is not w * h");
    }
    width = w;
    height = h;
    rgba = pixels;
}

// The block points into the photo's own storage, so it is good only until the photo grows or is
// filled again.
Tk_PhotoImageBlock Photo::block() {
    Tk_PhotoImageBlock b{};
    b.pixelPtr = rgba.empty() ? nullptr : rgba.data()->data();
    b.width = width;
    b.height = height;
    b.pitch = width * 4;
    b.pixelSize = 4;
    b.offset[0] = 0;
    b.offset[1] = 1;
    b.offset[2] = 2;
    b.offset[3] = 3;
    return b;
}

Fixture::Fixture() : interp(nullptr), io(control) {
    // The static initialiser runs Tcl_FindExecutable once per process, ahead of the first
    // interpreter.
    static bool initialised = (Tcl_FindExecutable(nullptr), true);
    (void) initialised;
    interp = Tcl_CreateInterp();
    // Saved before bindTclStubs runs, so that the destructor can put back what was there before
    // this fixture.
    savedTclStubs_ = detail::tclStubs();
    if (!detail::bindTclStubs(interp)) {
	throw std::runtime_error("seam::Fixture: Tcl_InitStubs failed");
    }
    savedTable_ = vexraw::tkvexStubsPtr;
    vexraw::tkvexStubsPtr = &table();
    control = StreamControl{};
}

Fixture::~Fixture() {
    for (Tcl_Obj *o : held_) {
	Tcl_DecrRefCount(o);
    }
    for (Tcl_DString *ds : strings_) {
	Tcl_DStringFree(ds);
	delete ds;
    }
    // Channels must be closed before the writers are joined. A writer blocked on a full pipe goes
    // on only when the read end closes and its write fails; joining first could wait forever.
    for (Tcl_Channel chan : channels_) {
	Tcl_Close(nullptr, chan);
    }
    for (Tcl_Channel chan : registered_) {
	Tcl_UnregisterChannel(interp, chan);
    }
    for (std::thread &t : writers_) {
	t.join();
    }
    // The interpreter goes only after the registered channels have been taken out of it. The stub
    // pointers are restored last, after the final Tcl call here.
    Tcl_DeleteInterp(interp);
    vexraw::tkvexStubsPtr = static_cast<const TkvexStubs *>(savedTable_);
    detail::restoreTclStubs(savedTclStubs_);
}

// The fixture holds a reference until it ends, so the test may use the object freely and need not
// release it.
Tcl_Obj *Fixture::obj(const std::string &text) {
    Tcl_Obj *o = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(o);
    held_.push_back(o);
    return o;
}

Tcl_Obj *Fixture::byteObj(const std::string &bytes) {
    Tcl_Obj *o = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(bytes.data()),
	    static_cast<int>(bytes.size()));
    Tcl_IncrRefCount(o);
    held_.push_back(o);
    return o;
}

StreamHandle Fixture::bytes(const std::string &data) {
    // The handle points into the fixture's copy, not the caller's string. Elements of data_ must
    // stay in place when more are added, because earlier handles and the writer threads of pipe()
    // keep pointers to them.
    data_.push_back(data);
    StreamHandle h{};
    h.source = &data_.back()[0];
    h.mode = STREAM_BYTES;
    h.count = static_cast<int>(data_.back().size());
    return h;
}

/* Writes all of data to fd; false when a write fails first. */
static bool writeAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
	// write may take fewer bytes than asked, so the loop continues from where it stopped. A result
	// of 0 counts as failure, which keeps the loop from running forever.
	ssize_t n = write(fd, data.data() + done, data.size() - done);
	if (n <= 0) {
	    return false;
	}
	done += static_cast<size_t>(n);
    }
    return true;
}

StreamHandle Fixture::channelHandle(Tcl_Channel chan) {
    // Without binary translation, Tcl could convert line ends and characters, and the code under
    // test would not see the bytes the test gave.
    Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    channels_.push_back(chan);
    StreamHandle h{};
    h.source = reinterpret_cast<char *>(chan);
    h.mode = STREAM_CHANNEL;
    return h;
}

StreamHandle Fixture::channel(const std::string &data) {
    char path[] = "/tmp/vexseam-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
	throw std::runtime_error("seam::Fixture::channel: mkstemp failed");
    }
    const bool written = writeAll(fd, data);
    close(fd);
    if (!written) {
	unlink(path);
	throw std::runtime_error("seam::Fixture::channel: write failed");
    }
    Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, path, "r", 0);
    // The name is removed at once, whether or not the open succeeded; the open channel keeps the
    // data reachable until it is closed.
    unlink(path);
    if (chan == nullptr) {
	throw std::runtime_error("seam::Fixture::channel: Tcl_OpenFileChannel failed");
    }
    return channelHandle(chan);
}

StreamHandle Fixture::pipe(const std::string &data) {
    int fds[2];
    if (::pipe(fds) != 0) {
	throw std::runtime_error("seam::Fixture::pipe: pipe failed");
    }
    /* The reader may stop early and the channel close before the writer
     * is done: a write to the closed pipe must fail, not kill the test. */
    signal(SIGPIPE, SIG_IGN);
    data_.push_back(data);
    const std::string *bytes = &data_.back();
    const int writeEnd = fds[1];
    // A thread does the writing because a pipe holds only a limited amount: writing larger data
    // here would block before anyone could read. The pointer and descriptor are captured by value
    // since these locals are gone when pipe() returns.
    writers_.emplace_back([bytes, writeEnd] {
	writeAll(writeEnd, *bytes);
	// Closing the write end is what lets the reader see the end of the data.
	close(writeEnd);
    });
    Tcl_Channel chan = Tcl_MakeFileChannel(reinterpret_cast<ClientData>(static_cast<intptr_t>(fds[0])),
	    TCL_READABLE);
    return channelHandle(chan);
}

StreamHandle Fixture::stacked(const std::string &data) {
    StreamHandle h = channel(data);
    Tcl_Channel chan = reinterpret_cast<Tcl_Channel>(h.source);
    // Ownership moves from channels_ to registered_: the interpreter now holds the channel, so the
    // destructor must unregister it and not close it as well. Registration also lets the script
    // find the channel by name.
    channels_.pop_back();
    Tcl_RegisterChannel(interp, chan);
    registered_.push_back(chan);
    // The pushed transform hands each block on unchanged, so the data stay the same while the
    // channel is no longer a plain file channel.
    const std::string script = std::string(
	    "proc ::seamPass {cmd chan args} {"
	    "    switch -- $cmd {"
	    "        initialize {return {initialize finalize read}}"
	    "        read {return [lindex $args 0]}"
	    "    }"
	    "}\n"
	    "chan push ") + Tcl_GetChannelName(chan) + " ::seamPass";
    if (Tcl_Eval(interp, script.c_str()) != TCL_OK) {
	throw std::runtime_error(std::string("seam::Fixture::stacked: ") + Tcl_GetStringResult(interp));
    }
    // Clears what chan push left behind, so that result() starts out empty for the test.
    Tcl_ResetResult(interp);
    return h;
}

StreamHandle Fixture::encoder() {
    // Allocated on its own because the handle keeps its address for the whole encoding; the
    // destructor frees it.
    Tcl_DString *ds = new Tcl_DString;
    Tcl_DStringInit(ds);
    strings_.push_back(ds);
    StreamHandle h{};
    vexbase::baseTable().beginEncode(ds, &h);
    return h;
}

std::string Fixture::finish(StreamHandle *encoder) {
    // Goes straight to the base table, so the finishing call does not show in putByteCalls or
    // putByteValues.
    vexbase::baseTable().putByte(STREAM_FINISH, encoder);
    return std::string(Tcl_DStringValue(encoder->outString),
	    static_cast<size_t>(Tcl_DStringLength(encoder->outString)));
}

StreamHandle Fixture::decoder(const std::string &text, int c) {
    StreamHandle h{};
    // The text is held by the fixture through obj(), so it outlives the handle's use within the
    // test.
    vexbase::baseTable().beginDecode(obj(text), c, &h);
    return h;
}

std::string Fixture::decode(const std::string &text) {
    StreamHandle h = decoder(text);
    std::string out;
    char buf[4096];
    int n;
    // Reads through the base table, so budgets and counters play no part. The loop ends on 0 or a
    // negative result, so an error yields whatever was decoded up to then.
    while ((n = vexbase::baseTable().readBytes(&h, buf, sizeof buf)) > 0) {
	out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string Fixture::result() const {
    return Tcl_GetStringResult(interp);
}

std::string Fixture::errorCode() const {
    // Passing TCL_ERROR asks for the options as they stand after a failed command, which is where
    // -errorcode is found.
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1);
    Tcl_IncrRefCount(key);
    Tcl_Obj *code = nullptr;
    Tcl_DictObjGet(nullptr, options, key, &code);
    // The code object belongs to the dictionary, so its text is copied before the dictionary is
    // released. A missing key gives an empty string.
    std::string text = code ? Tcl_GetString(code) : "";
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return text;
}

void Fixture::resetResult() {
    Tcl_ResetResult(interp);
}

std::string Fixture::beginCapture() {
    // Both the C and the Tcl buffers are emptied first; otherwise text printed earlier would end
    // up in the capture.
    fflush(stdout);
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) {
	Tcl_Flush(out);
    }
    char path[] = "/tmp/vexseam-out-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
	throw std::runtime_error("seam::Fixture::captureStdout: mkstemp failed");
    }
    capturePath_ = path;
    // The redirection is made at the descriptor, so it catches stdio and Tcl alike. The saved copy
    // is the only way back, so each beginCapture needs its endCapture before the next one.
    savedFd_ = dup(1);
    dup2(fd, 1);
    close(fd);
    return capturePath_;
}

std::string Fixture::endCapture() {
    // Flushed while descriptor 1 still leads to the file; later, the remaining text would go to
    // the real output and be missing from the capture.
    fflush(stdout);
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) {
	Tcl_Flush(out);
    }
    dup2(savedFd_, 1);
    close(savedFd_);
    savedFd_ = -1;
    std::string text;
    if (FILE *f = fopen(capturePath_.c_str(), "rb")) {
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
	    text.append(buf, n);
	}
	fclose(f);
    }
    unlink(capturePath_.c_str());
    return text;
}

Tcl_Channel Fixture::hideTclStdout() {
    // The caller must keep the returned channel and hand it to showTclStdout, since the fixture
    // does not remember it.
    Tcl_Channel saved = Tcl_GetStdChannel(TCL_STDOUT);
    if (saved != nullptr) {
	Tcl_Flush(saved);
    }
    Tcl_SetStdChannel(nullptr, TCL_STDOUT);
    return saved;
}

void Fixture::showTclStdout(Tcl_Channel saved) {
    Tcl_SetStdChannel(saved, TCL_STDOUT);
}

std::string header(int width, int height, int nChans, const char *byteOrder,
	const char *scanOrder, const char *pixelType) {
    // The values are written as given, without checks, so a test can also build headers that a
    // reader should refuse.
    return "Magic=RAW\nWidth=" + std::to_string(width) + "\nHeight=" + std::to_string(height)
	    + "\nNumChan=" + std::to_string(nChans) + "\nByteOrder=" + byteOrder
	    + "\nScanOrder=" + scanOrder + "\nPixelType=" + pixelType + "\n";
}

// {1.0f} gives the bytes 00 00 80 3F, on a host of either byte order.
std::string floatsLE(const std::vector<float> &v) {
    std::string out;
    for (float f : v) {
	appendLE(out, floatBits(f), 4);
    }
    return out;
}

// The same bit patterns with the high byte first: {1.0f} gives 3F 80 00 00.
std::string floatsBE(const std::vector<float> &v) {
    std::string out;
    for (float f : v) {
	appendBE(out, floatBits(f), 4);
    }
    return out;
}

// Signed samples are passed as their 16-bit patterns: 0xFFFE, which is -2, gives FE FF.
std::string shortsLE(const std::vector<uint16_t> &v) {
    std::string out;
    for (uint16_t s : v) {
	appendLE(out, s, 2);
    }
    return out;
}

std::string shortsBE(const std::vector<uint16_t> &v) {
    std::string out;
    for (uint16_t s : v) {
	appendBE(out, s, 2);
    }
    return out;
}

} // namespace seam
