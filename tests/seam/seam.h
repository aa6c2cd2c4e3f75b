/*
 * seam.h --
 *
 *	The test seam of the extension. The extension reaches Tcl only through
 *	the stub table and Tk's photo only through the base library's table, so
 *	its cores run in a plain Tcl interpreter, without a display, against the
 *	table built here: the real base library's streams and codec, wrapped so
 *	that reads can run short and writes can fail, and a photo that records
 *	every expand and put and can fail the n-th one.
 *
 *	Usage in a test:
 *	    seam::Fixture fx;              // interpreter, table installed
 *	    seam::Photo photo;
 *	    StreamHandle h = fx.bytes(data);
 *	    CommonRead(fx.interp, &h, "f.raw", fx.obj("raw -nomap 1"),
 *		    photo.handle(), 0, 0, w, h, 0, 0);
 *	    photo.puts.size(), photo.pixel(x, y), fx.result()
 */

#ifndef VEXRAW_SEAM_H
#define VEXRAW_SEAM_H

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <tcl.h>
#include <tk.h>

#include "../../base/vexbase.h"

namespace seam {

/* One call of PutPhotoBlock as the photo saw it. */
struct Put {
    int x, y, width, height, compRule;
    /* The block's fields, copied. */
    int blockWidth, blockHeight, pitch, pixelSize;
    int offset[4];
    /* The block's bytes that Tk reads: min(blockHeight, height) rows of
     * min(blockWidth, width) * pixelSize bytes, taken at pixelPtr + row *
     * pitch (for the usual put, area no larger than the block, that is
     * blockHeight rows of blockWidth * pixelSize bytes); none when width or
     * height is 0 or less. */
    std::vector<unsigned char> bytes;
};

/*
 * A photo image as Tk would keep it: RGBA pixels, enlarged by expands and
 * written by puts with Tk's rules (an area larger than the block repeats the
 * block; a pixel's red, green and blue come from offset[0..2]; alpha is 255
 * unless offset[3] names a byte inside the pixel other than red's).
 */
struct Photo {
    /* A put or expand beyond this many pixels fails like Tk out of memory. */
    static constexpr long long maxPixels = 1LL << 26;
    int width = 0, height = 0;
    std::vector<std::array<unsigned char, 4>> rgba; /* width * height */
    std::vector<Put> puts;
    std::vector<std::pair<int, int>> expands;       /* (width, height) asked */
    int failPutAt = 0;    /* 1-based number of the put that fails; 0: none. */
    bool failExpand = false;  /* Every expand fails. */
    /* Failed puts and expands are recorded too, but change nothing; they
     * leave Tk's message "not enough free memory for image buffer" as the
     * interpreter result (reset first, as Tk does). A put at a negative
     * position fails with "seam: put at negative position". Puts that
     * reach past the photo enlarge it, as in Tk. */

    Tk_PhotoHandle handle() { return reinterpret_cast<Tk_PhotoHandle>(this); }
    /* Pixel (x, y); all zero where nothing was put. */
    std::array<unsigned char, 4> pixel(int x, int y) const;
    /* Fills a photo of w by h with the given RGBA pixels (for writer tests). */
    void fill(int w, int h, const std::vector<std::array<unsigned char, 4>> &pixels);
    /* The photo's pixels as Tk hands them to a write procedure: pixelSize 4,
     * offsets 0 1 2 3, pitch width * 4. Valid until the photo changes. */
    Tk_PhotoImageBlock block();
};

/* Failure injection and accounting for the stream slots, reset per Fixture. */
struct StreamControl {
    long long readBudget = -1;   /* Bytes the stream may still yield, through
				  * ReadBytes and positional reads alike (a
				  * description reports no more); -1: all. */
    long long bytesRead = 0;     /* Bytes ReadBytes has yielded. */
    int readCalls = 0;
    int describeCalls = 0;       /* Calls of the describeStream hook. */
    /* From the shrinkAtDescribe-th description on (1-based; 0: never), the
     * data look shrinkTo bytes long from the handle's position, as a file
     * cut short by another process between two passes would. */
    int shrinkAtDescribe = 0;
    long long shrinkTo = 0;
    long long positionalBudget = -1; /* Bytes from the handle's position
				     * that positional reads reach, whatever
				     * a description said: a file cut short
				     * while it is read; -1: all. */
    long long cutAfterPositional = -1; /* Once positional reads have yielded
				     * this many bytes, the data look cutTo
				     * bytes long from the handle's position,
				     * to positional reads and descriptions
				     * alike: a file cut short by another
				     * process while it is read, after reads
				     * on other threads may have passed its
				     * new end; -1: never. */
    long long cutTo = 0;
    long long positionalBytes = 0;  /* Bytes positional reads have yielded
				     * (added to atomically: reads run on
				     * several threads). */
    int positionalCalls = 0;        /* Positional reads made (atomically too). */
    int skipCalls = 0;
    int failWriteAt = 0;         /* 1-based WriteBytes call that comes back short. */
    int writeCalls = 0;
    bool failOpen = false;       /* OpenFileChannel returns null with a message. */
    int openCalls = 0;
    int putByteCalls = 0;
    std::vector<int> putByteValues;
};

/*
 * A plain Tcl interpreter (no Tk) with tclStubsPtr bound and the seam
 * table installed as the extension's tkvexStubsPtr; both are restored and
 * the interpreter deleted when the fixture goes.
 */
struct Fixture {
    Tcl_Interp *interp;
    StreamControl &io;

    Fixture();
    ~Fixture();
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    /* A Tcl object of the given text, held until the fixture goes. */
    Tcl_Obj *obj(const std::string &text);
    /* A byte-array object of the given bytes, held likewise. */
    Tcl_Obj *byteObj(const std::string &bytes);
    /* A STREAM_BYTES handle over a copy of data held by the fixture. */
    StreamHandle bytes(const std::string &data);
    /* A STREAM_CHANNEL handle over an in-memory channel holding data. */
    StreamHandle channel(const std::string &data);  /* a temporary file,
					read-only, binary; the fixture closes it */
    /* A STREAM_CHANNEL handle over the reading end of a pipe that a thread
     * of the fixture fills with data: a file channel whose length nobody
     * knows. */
    StreamHandle pipe(const std::string &data);
    /* A STREAM_CHANNEL handle over a temporary file holding data with a
     * transformation that passes every byte stacked on it (chan push):
     * the handle is the channel below the transformation, as a script's
     * channel stays after a push. */
    StreamHandle stacked(const std::string &data);
    /* An encoding handle whose text lands in the returned string after
     * finish(). finish() calls the base library's PutByte(STREAM_FINISH)
     * directly, so io.putByteValues shows only the calls of the code
     * under test. */
    StreamHandle encoder();
    std::string finish(StreamHandle *encoder);
    /* A decoding handle (BeginDecode) over an object holding text. */
    StreamHandle decoder(const std::string &text, int c = 'M');
    /* Everything a decoder over text yields (read through the base
     * library directly, not counted in io). */
    std::string decode(const std::string &text);
    /* The interpreter result as a string. */
    std::string result() const;
    /* The errorCode of the interpreter's state, as a string. */
    std::string errorCode() const;
    void resetResult();

    /* What tests wrote to the process's stdout (printf) and to Tcl's stdout
     * channel during fn(): both captured through file descriptor 1. Each
     * is buffered on its own and flushed at the end, so the order between
     * printf text and Tcl text is not kept; within each it is. */
    template <class F> std::string captureStdout(F fn);
    /* Runs fn() while Tcl has no standard output channel
     * (Tcl_GetStdChannel(TCL_STDOUT) is null), then restores it. */
    template <class F> void withoutTclStdout(F fn);

  private:
    /* A STREAM_CHANNEL handle over chan, made binary; the fixture closes it. */
    StreamHandle channelHandle(Tcl_Channel chan);
    std::vector<Tcl_Obj *> held_;
    std::deque<std::string> data_;       /* stable addresses */
    std::vector<Tcl_Channel> channels_;  /* closed by the destructor */
    std::vector<Tcl_Channel> registered_; /* stacked; unregistered by it */
    std::vector<std::thread> writers_;    /* pipe writers, joined by it */
    std::vector<Tcl_DString *> strings_;
    const void *savedTable_;
    const void *savedTclStubs_;
    Tcl_Channel hideTclStdout();
    void showTclStdout(Tcl_Channel saved);
    std::string beginCapture();
    std::string endCapture();
    int savedFd_ = -1;
    std::string capturePath_;
};

template <class F> std::string Fixture::captureStdout(F fn) {
    beginCapture();
    fn();
    return endCapture();
}

template <class F> void Fixture::withoutTclStdout(F fn) {
    Tcl_Channel saved = hideTclStdout();
    fn();
    showTclStdout(saved);
}

/* The table the fixture installs, for tests that call a slot directly. */
const TkvexStubs &table();

/* Little helpers for building fixtures in binary. */
std::string header(int width, int height, int nChans, const char *byteOrder,
	const char *scanOrder, const char *pixelType);
std::string floatsLE(const std::vector<float> &v);
std::string floatsBE(const std::vector<float> &v);
std::string shortsLE(const std::vector<uint16_t> &v);
std::string shortsBE(const std::vector<uint16_t> &v);

} // namespace seam

#endif
