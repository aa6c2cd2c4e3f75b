/*
 * sample_writer.cpp --
 *
 *	The samples of a save, one output row at a time: gathered from the
 *	kept rows in the data's order of planes and channels, then put in the
 *	data's byte order and sign convention. The sample width is chosen
 *	once per save (a template of its bytes), never per sample.
 */

#include "sample_writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "../description/checked_size.h"

namespace vexraw {

namespace {

/* An unsigned integer of N bytes. */
template <int N> struct Word;
template <> struct Word<1> { typedef uint8_t type; };
template <> struct Word<2> { typedef uint16_t type; };
template <> struct Word<4> { typedef uint32_t type; };
template <> struct Word<8> { typedef uint64_t type; };

/* The bytes of v in the other order. */
template <class U> U byteSwap(U v) {
    if constexpr (sizeof(U) == 1) {
	return v;
    } else if constexpr (sizeof(U) == 2) {
	return __builtin_bswap16(v);
    } else if constexpr (sizeof(U) == 4) {
	return __builtin_bswap32(v);
    } else {
	return __builtin_bswap64(v);
    }
}

/* Puts count samples of N bytes in the encoding's sign convention and byte order, in place. */
template <int N> void encodeRow(char *row, size_t count, bool swap, bool flip) {
    typedef typename Word<N>::type U;
    const U top = static_cast<U>(U(1) << (8 * N - 1));
    if (!swap && !flip) {
	return;
    }
    for (size_t i = 0; i < count; i++) {
	U v;
	std::memcpy(&v, row + i * N, N);
	if (flip) {
	    v ^= top;
	}
	if (swap) {
	    v = byteSwap(v);
	}
	std::memcpy(row + i * N, &v, N);
    }
}

/* One channel of a row of pixels of nchan samples of N bytes. */
template <int N> void gatherChannel(const char *row, size_t width, size_t nchan, size_t c,
	char *out) {
    for (size_t x = 0; x < width; x++) {
	std::memcpy(out + x * N, row + (x * nchan + c) * N, N);
    }
}

/*
 * writeRows --
 *	writeSavedSamples for samples of N bytes: one output row at a time
 *	gathered in the encoding's order (a kept row copied, a row of every
 *	plane's pixels, or one channel's samples), encoded in place and
 *	handed to the sink, then the padding of the last block. Returns as
 *	writeSavedSamples does.
 */
template <int N> int writeRows(const SavedImage &img, const SampleEncoding &enc,
	SavedRows &rows, const DataSink &sink) {
    const size_t width = static_cast<size_t>(img.width), nchan = static_cast<size_t>(img.nchan);
    const int64_t depth = img.depth, height = img.height;
    const bool swap = enc.bigEndian != !hostIsIntel();
    size_t pixelBytes, rowBytes, outBytes;
    if (!checkedMul(img.nchan, N, &pixelBytes) || !checkedMul(img.width, pixelBytes, &rowBytes)
	    || !checkedMul(enc.order == DataOrder::ACROSS_PLANES ? img.depth : 1, rowBytes,
		    &outBytes)) {
	return 2;
    }
    std::vector<char> out;
    try {
	out.resize(outBytes ? outBytes : 1);
    } catch (const std::bad_alloc &) {
	return 2;
    }
    auto put = [&](size_t n) {
	encodeRow<N>(out.data(), n / N, swap, enc.flipSignBit);
	return sink(out.data(), n);
    };
    auto rowAt = [&](int64_t i) { return enc.bottomFirst ? height - 1 - i : i; };
    uint64_t written = 0;
    switch (enc.order) {
    case DataOrder::PLANES_PIXEL:
	for (int64_t k = 0; k < depth; k++) {
	    for (int64_t i = 0; i < height; i++) {
		std::memcpy(out.data(), rows.row(k, rowAt(i)), rowBytes);
		if (!put(rowBytes)) {
		    return 1;
		}
	    }
	}
	written = static_cast<uint64_t>(depth * height) * rowBytes;
	break;
    case DataOrder::ACROSS_PLANES:
	for (int64_t i = 0; i < height; i++) {
	    for (int64_t k = 0; k < depth; k++) {
		const char *from = rows.row(k, rowAt(i));
		for (size_t x = 0; x < width; x++) {
		    std::memcpy(out.data() + (x * static_cast<size_t>(depth) + k) * pixelBytes,
			    from + x * pixelBytes, pixelBytes);
		}
	    }
	    if (!put(outBytes)) {
		return 1;
	    }
	}
	written = static_cast<uint64_t>(height) * outBytes;
	break;
    case DataOrder::PLANES_BAND:
	for (int64_t k = 0; k < depth; k++) {
	    for (size_t c = 0; c < nchan; c++) {
		for (int64_t i = 0; i < height; i++) {
		    gatherChannel<N>(rows.row(k, rowAt(i)), width, nchan, c, out.data());
		    if (!put(width * N)) {
			return 1;
		    }
		}
	    }
	}
	written = static_cast<uint64_t>(depth * height) * nchan * width * N;
	break;
    }
    if (enc.blockBytes > 0 && written % enc.blockBytes != 0) {
	const std::vector<char> zeros(enc.blockBytes - written % enc.blockBytes, 0);
	if (!sink(zeros.data(), zeros.size())) {
	    return 1;
	}
    }
    return 0;
}

} // namespace

/* savedDataBytes -- The product of the sizes, checked, and the padding. */
bool savedDataBytes(const SavedImage &img, const SampleEncoding &enc, uint64_t *bytes) {
    uint64_t n = static_cast<uint64_t>(pixelTypeBytes(img.pixelType));
    for (int64_t factor : {img.width, img.height, img.depth, img.nchan}) {
	if (factor < 0 || !checkedFileMul(n, static_cast<uint64_t>(factor), &n)) {
	    return false;
	}
    }
    if (enc.blockBytes > 0 && n % enc.blockBytes != 0
	    && !checkedFileAdd(n, enc.blockBytes - n % enc.blockBytes, &n)) {
	return false;
    }
    *bytes = n;
    return true;
}

/* writeSavedSamples -- Chooses the sample width once for the whole save. */
int writeSavedSamples(const SavedImage &img, const SampleEncoding &enc, SavedRows &rows,
	const DataSink &sink) {
    switch (pixelTypeBytes(img.pixelType)) {
    case 1: return writeRows<1>(img, enc, rows, sink);
    case 2: return writeRows<2>(img, enc, rows, sink);
    case 4: return writeRows<4>(img, enc, rows, sink);
    default: return writeRows<8>(img, enc, rows, sink);
    }
}

} // namespace vexraw
