/*
 * sample_source.cpp --
 *
 *	Fetching stored rows from memory or by positional reads, and loading
 *	a stream that can be read only once into a buffer of its own.
 */

#include "sample_source.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../basecall/base_binding.h"
#include "../description/sample_extent.h"
#include "../memory/image_memory.h"
#include "../samples/nodata_samples.h"
#include "../samples/sample_kernels.h"

namespace vexraw {

namespace {

/* Swaps the bytes of n samples of sampleBytes each, in place. */
void swapSamples(unsigned char *p, size_t n, int sampleBytes) {
    if (sampleBytes == 8) {
	swapRowInPlace<8>(p, n);
    } else if (sampleBytes == 4) {
	swapRowInPlace<4>(p, n);
    } else if (sampleBytes == 2) {
	swapRowInPlace<2>(p, n);
    }
}

/* One positional read of count bytes at offset; false with *end set when
 * fewer came. */
bool readAtFully(const StreamAccess &access, size_t offset, unsigned char *dst, size_t count,
	DataEnd *end) {
    const int got = access.readAt(&access, static_cast<Tcl_WideInt>(offset),
	    reinterpret_cast<char *>(dst), static_cast<int>(count));
    if (got == static_cast<int>(count)) {
	return true;
    }
    end->length = static_cast<long long>(offset) + (got > 0 ? got : 0);
    end->error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
    return false;
}

/* Float samples of n equal to the no-data value v become NaN. */
template <class T> void blankFloatRows(unsigned char *p, size_t n, const NodataValue &value) {
    T v;
    if (nodataAs<T>(value, &v)) {
	blankFloats<T>(reinterpret_cast<T *>(p), n, v);
    }
}

/* The no-data samples of rows fetched into scratch, as NaN. */
void blankNodata(const SampleSource &src, unsigned char *base, size_t pitch, size_t rows,
	size_t pixels) {
    if (!src.nodata) {
	return;
    }
    const size_t n = pixels * static_cast<size_t>(src.lay->nChans);
    for (size_t j = 0; j < rows; j++) {
	if (src.lay->pixelType == PIXEL_FLOAT) {
	    blankFloatRows<float>(base + j * pitch, n, src.nodata->nodata);
	} else if (src.lay->pixelType == PIXEL_DOUBLE) {
	    blankFloatRows<double>(base + j * pitch, n, src.nodata->nodata);
	}
    }
}

/*
 * Copies n samples of S bytes, from every inStride'th sample of in
 * starting at inFirst to every outStride'th of out starting at outFirst.
 */
template <size_t S> void pickSamples(const unsigned char *in, size_t n, size_t inStride,
	size_t inFirst, unsigned char *out, size_t outStride, size_t outFirst) {
    in += inFirst * S;
    out += outFirst * S;
    for (size_t i = 0; i < n; i++) {
	std::memcpy(out + i * outStride * S, in + i * inStride * S, S);
    }
}

/* pickSamples for the sample size, chosen once per row segment. */
void pick(int sampleBytes, const unsigned char *in, size_t n, size_t inStride, size_t inFirst,
	unsigned char *out, size_t outStride, size_t outFirst) {
    switch (sampleBytes) {
    case 8:
	pickSamples<8>(in, n, inStride, inFirst, out, outStride, outFirst);
	break;
    case 4:
	pickSamples<4>(in, n, inStride, inFirst, out, outStride, outFirst);
	break;
    case 2:
	pickSamples<2>(in, n, inStride, inFirst, out, outStride, outFirst);
	break;
    default:
	pickSamples<1>(in, n, inStride, inFirst, out, outStride, outFirst);
	break;
    }
}

/*
 * gatherRows --
 *
 *	fetchRows for a gathered view: each row's shown channels picked out
 *	of the stored plane into scratch, pixel-interleaved. A pixel-
 *	interleaved row segment is read (or looked at in memory) with all
 *	its channels and the shown ones picked; line and band interleave
 *	read only each shown channel's segment, straight into place when one
 *	channel is shown.
 */
bool gatherRows(const SampleSource &src, size_t row, size_t rows, size_t pixel, size_t pixels,
	unsigned char *scratch, Fetched *out, DataEnd *end, unsigned char *segmentBuffer) {
    const PlaneView &v = *src.view;
    const SampleLayout &lay = *src.lay;
    const size_t S = static_cast<size_t>(lay.sampleBytes);
    const size_t C = static_cast<size_t>(v.shown), N = static_cast<size_t>(v.storedChans);
    const size_t W = static_cast<size_t>(lay.width);
    const size_t span = pixels * C * S;
    unsigned char *const temp = segmentBuffer ? segmentBuffer : scratch + rows * span;
    for (size_t j = 0; j < rows; j++) {
	const size_t r = row + j;
	unsigned char *const dst = scratch + j * span;
	if (v.interleave == Interleave::PIXEL) {
	    const size_t off = v.planeStart + r * v.storedRowBytes + pixel * N * S;
	    const unsigned char *segment = src.bytes ? src.bytes + off : temp;
	    if (!src.bytes) {
		if (!readAtFully(src.access, off, temp, pixels * N * S, end)) {
		    return false;
		}
	    }
	    for (size_t c = 0; c < C; c++) {
		pick(lay.sampleBytes, segment, pixels, N, static_cast<size_t>(v.bands[c]), dst, C, c);
	    }
	    continue;
	}
	for (size_t c = 0; c < C; c++) {
	    const size_t band = static_cast<size_t>(v.bands[c]);
	    const size_t off = v.interleave == Interleave::LINE
		    ? v.planeStart + r * v.storedRowBytes + band * W * S + pixel * S
		    : v.planeStart + band * v.bandBytes + r * W * S + pixel * S;
	    const unsigned char *segment = src.bytes ? src.bytes + off : temp;
	    if (!src.bytes) {
		unsigned char *into = C == 1 ? dst : temp;
		if (!readAtFully(src.access, off, into, pixels * S, end)) {
		    return false;
		}
		if (C == 1) {
		    continue;
		}
	    }
	    pick(lay.sampleBytes, segment, pixels, 1, 0, dst, C, c);
	}
    }
    if (lay.swapBytes) {
	swapSamples(scratch, rows * pixels * C, lay.sampleBytes);
    }
    blankNodata(src, scratch, span, rows, pixels);
    out->base = scratch;
    out->pitch = span;
    return true;
}

} // namespace

bool fetchRows(const SampleSource &src, size_t row, size_t rows, size_t pixel, size_t pixels,
	unsigned char *scratch, Fetched *out, DataEnd *end, unsigned char *segment) {
    if (src.view) {
	return gatherRows(src, row, rows, pixel, pixels, scratch, out, end, segment);
    }
    const SampleLayout &lay = *src.lay;
    const size_t span = pixels * lay.pixelBytes;
    const size_t at = src.start + row * lay.rowBytes + pixel * lay.pixelBytes;
    if (src.bytes) {
	const unsigned char *p = src.bytes + at;
	const bool aligned = reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(lay.sampleBytes) == 0;
	if (!lay.swapBytes && aligned && !src.nodata) {
	    out->base = p;
	    out->pitch = lay.rowBytes;
	    return true;
	}
	for (size_t j = 0; j < rows; j++) {
	    std::memcpy(scratch + j * span, p + j * lay.rowBytes, span);
	}
    } else if (span == lay.rowBytes) {
	if (!readAtFully(src.access, at, scratch, rows * span, end)) {
	    return false;
	}
    } else if (readsAcrossGaps(src, rows, pixels)
	    && readAtFully(src.access, at, scratch, (rows - 1) * lay.rowBytes + span, end)) {
	/* A read that comes short is done again row by row below, which
	 * tells where the region's own bytes end. */
	if (lay.swapBytes) {
	    for (size_t j = 0; j < rows; j++) {
		swapSamples(scratch + j * lay.rowBytes, pixels * static_cast<size_t>(lay.nChans),
			lay.sampleBytes);
	    }
	}
	blankNodata(src, scratch, lay.rowBytes, rows, pixels);
	out->base = scratch;
	out->pitch = lay.rowBytes;
	return true;
    } else {
	for (size_t j = 0; j < rows; j++) {
	    if (!readAtFully(src.access, at + j * lay.rowBytes, scratch + j * span, span, end)) {
		return false;
	    }
	}
    }
    if (lay.swapBytes) {
	swapSamples(scratch, rows * pixels * static_cast<size_t>(lay.nChans), lay.sampleBytes);
    }
    blankNodata(src, scratch, span, rows, pixels);
    out->base = scratch;
    out->pitch = span;
    return true;
}

DataEnd dataEndNow(StreamHandle *handle, const DataEnd &earliest) {
    if (earliest.error != 0) {
	return earliest;
    }
    StreamAccess now;
    DescribeStream(handle, &now);
    DataEnd end = earliest;
    if (now.length >= 0 && now.length < end.length) {
	end.length = now.length;
    }
    return end;
}

int loadStream(Tcl_Interp *interp, StreamHandle *handle, const SampleLayout &lay,
	long long bound, bool hugePages, OwnedBlock &block, ReadBuffer *kept, SampleSource *src) {
    const size_t total = lay.imageBytes;
    const bool whole = bound >= 0 && static_cast<unsigned long long>(bound) >= total;
    size_t capacity = whole || total < FIRST_LOAD_BYTES ? total : FIRST_LOAD_BYTES;
    char *base = kept && capacity == total && total <= KEPT_BLOCK_BYTES
	    ? reinterpret_cast<char *>(kept->take(total))
	    : block.take(capacity, hugeWays(hugePages)) ? block.get() : nullptr;
    if (!base) {
	appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
	return TCL_ERROR;
    }
    size_t loaded = 0;
    while (loaded < total) {
	if (loaded == capacity) {
	    const size_t grown = capacity > total / 2 ? total : capacity * 2;
	    if (!block.grow(grown, hugeWays(hugePages))) {
		appendImageError(interp, lay, "MEMORY", "Not enough memory for the image");
		return TCL_ERROR;
	    }
	    base = block.get();
	    capacity = grown;
	}
	size_t want = capacity - loaded;
	want = want > size_t(INT_MAX) ? size_t(INT_MAX) : want;
	const int got = ReadBytes(handle, base + loaded, static_cast<int>(want));
	loaded += got > 0 ? static_cast<size_t>(got) : 0;
	if (got != static_cast<int>(want)) {
	    appendShortRead(interp, static_cast<int>(loaded / lay.rowBytes), lay.height,
		    got < 0 ? -1 : static_cast<int>(loaded % lay.rowBytes), lay.rowBytes);
	    return TCL_ERROR;
	}
    }
    src->lay = &lay;
    src->bytes = reinterpret_cast<const unsigned char *>(base);
    src->access = StreamAccess();
    src->rowGap = 0;
    return TCL_OK;
}

int refuseShortData(Tcl_Interp *interp, StreamHandle *handle, const RawDescriptor &desc,
	const SampleLayout &lay, const StreamAccess &access) {
    if (!endsBeforeImage(desc, access.length)) {
	return TCL_OK;
    }
    appendDataEnd(interp, lay, access.exact ? access.length : countStream(handle), 0);
    return TCL_ERROR;
}

long long countStream(StreamHandle *handle) {
    char scratch[1 << 16];
    long long total = 0;
    for (;;) {
	const int got = ReadBytes(handle, scratch, static_cast<int>(sizeof scratch));
	if (got > 0) {
	    total += got;
	}
	if (got < static_cast<int>(sizeof scratch)) {
	    return total;
	}
    }
}

} // namespace vexraw
