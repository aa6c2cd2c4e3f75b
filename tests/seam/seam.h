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
#include <string>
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
    /* The block's bytes: blockHeight rows of blockWidth * pixelSize bytes,
     * taken at pixelPtr + row * pitch. */
    std::vector<unsigned char> bytes;
};

/*
 * A photo image as Tk would keep it: RGBA pixels, enlarged by expands and
 * written by puts with Tk's rules (an area larger than the block repeats the
 * block; a pixel's red, green and blue come from offset[0..2]; alpha is 255
 * unless offset[3] names a byte inside the pixel other than red's).
 */
struct Photo {
    int width = 0, height = 0;
    std::vector<std::array<unsigned char, 4>> rgba; /* width * height */
    std::vector<Put> puts;
    std::vector<std::pair<int, int>> expands;       /* (width, height) asked */
    int failPutAt = 0;    /* 1-based number of the put that fails; 0: none. */
    bool failExpand = false;

    Tk_PhotoHandle handle() { return reinterpret_cast<Tk_PhotoHandle>(this); }
    /* Pixel (x, y); all zero where nothing was put. */
    std::array<unsigned char, 4> pixel(int x, int y) const;
    /* Fills a photo of w by h with the given RGBA pixels (for writer tests). */
    void fill(int w, int h, const std::vector<std::array<unsigned char, 4>> &pixels);
};

/* Failure injection and accounting for the stream slots, reset per Fixture. */
struct StreamControl {
    long long readBudget = -1;   /* Bytes ReadBytes may still yield; -1: all. */
    long long bytesRead = 0;     /* Bytes ReadBytes has yielded. */
    int readCalls = 0;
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
    StreamHandle channel(const std::string &data);
    /* An encoding handle whose text lands in the returned string after
     * finish(). */
    StreamHandle encoder();
    std::string finish(StreamHandle *encoder);
    /* The interpreter result as a string. */
    std::string result() const;
    void resetResult();

    /* What tests wrote to the process's stdout (printf) and to Tcl's stdout
     * channel during fn(): both captured through file descriptor 1. */
    template <class F> std::string captureStdout(F fn);

  private:
    std::vector<Tcl_Obj *> held_;
    std::vector<std::string> data_;
    std::vector<Tcl_DString *> strings_;
    const void *savedTable_;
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
