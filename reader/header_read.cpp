/*
 * header_read.cpp --
 *
 *	The headers other programs write, from the stream to the samples the
 *	reader reads: detection, parsing, the data file, the lines and bytes
 *	before the samples, decompression bounded by the size the header
 *	gives, and the decoding of sample types no read path takes as stored.
 */

#include "header_read.h"

#include <climits>
#include <limits>
#include <type_traits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../basecall/base_binding.h"
#include "../description/checked_size.h"
#include "../description/codes.h"
#include "../description/raw_error.h"
#include "../headers/byte_source.h"
#include "../headers/foreign_header.h"
#include "../headers/header_detect.h"
#include "../headers/header_limits.h"
#include "../headers/header_pairing.h"
#include "../memory/image_memory.h"
#include "../samples/stored_values.h"
#include "data_stream.h"
#include "plane_view.h"
#include "sample_layout.h"

namespace vexraw {

namespace {

/* Bytes read at a time. */
constexpr size_t CHUNK = STREAM_CHUNK;

/* The key that gives the size of the samples, named by the errorCode of data that end early. */
const char *sizeKey(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::METAIMAGE:
	return "DimSize";
    case HeaderKind::NRRD:
	return "sizes";
    case HeaderKind::ENVI:
	return "lines";
    default:
	return "NAXIS";
    }
}

/* The key an errorCode names for the data file of a kind. */
const char *dataFileKey(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::METAIMAGE:
	return "ElementDataFile";
    case HeaderKind::NRRD:
	return "data file";
    case HeaderKind::FITS:
	return "NAXIS";
    default:
	return "data file";
    }
}

/*
 * failHeader --
 *	"RAW handler: KIND header "FILE": MESSAGE", errorCode VEXRAW HEADER
 *	kind key. Returns TCL_ERROR.
 */
int failHeader(Tcl_Interp *interp, HeaderKind kind, const char *file, const std::string &key,
	const std::string &message) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "RAW handler: ", headerKindText(kind), " header \"", file, "\": ",
	    message.c_str(), static_cast<char *>(nullptr));
    Tcl_SetErrorCode(interp, "VEXRAW", "HEADER", headerKindText(kind), key.c_str(),
	    static_cast<char *>(nullptr));
    return TCL_ERROR;
}

/* The bytes of the stream's access procedure, as a parser's source. */
class AccessSource : public ByteSource {
  public:
    explicit AccessSource(const StreamAccess &a) : a_(a) {}
    int64_t read(uint64_t offset, void *buf, size_t n) override {
	return readChunks(buf, n, [&](size_t done, char *dst, int want) {
	    return a_.readAt(&a_, static_cast<Tcl_WideInt>(offset + done), dst, want);
	});
    }
    int64_t size() const override { return a_.exact ? a_.length : -1; }

  private:
    StreamAccess a_;
};

/* The reader's message of a plane beyond the file's. */
int refusePlaneOf(Tcl_Interp *interp, int plane, int64_t depth) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "RAW handler: Invalid value ", std::to_string(plane).c_str(),
	    " for option -plane: must be from 0 to ", std::to_string(depth - 1).c_str(),
	    static_cast<char *>(nullptr));
    setRawErrorCode(interp, "OPTION", "-plane");
    return TCL_ERROR;
}

/* Everything one preparation works on. */
struct Work {
    Tcl_Interp *interp;
    const char *file;          /* for the messages: the header's name */
    HeaderRead *out;
    ImageLayout *l;
};

/*
 * parseOn --
 *	Parses the header of the stream into out->parsed. A stream that is
 *	neither in memory nor a plain file is taken into memory first (at
 *	most MAX_BUFFER_BYTES): the header and attached samples are then read
 *	from there. *stream is set to where the header's bytes are.
 */
int parseOn(Tcl_Interp *interp, StreamHandle *handle, const char *file, const FormatOpts &opts,
	HeaderKind kind, HeaderRead *out, DataStream *stream) {
    StreamAccess a;
    std::memset(&a, 0, sizeof a);
    a.length = -1;
    DescribeStream(handle, &a);
    HeaderRequest request;
    request.hdu = opts.hdu;
    HeaderError error;
    bool ok;
    if (a.bytes && a.exact && a.length >= 0) {
	stream->bytes = reinterpret_cast<const unsigned char *>(a.bytes);
	stream->size = static_cast<uint64_t>(a.length);
	MemorySource source(a.bytes, static_cast<size_t>(a.length));
	ok = parseForeignHeader(kind, source, request, &out->parsed, &error);
    } else if (a.readAt && a.exact && handle->mode == STREAM_CHANNEL) {
	stream->chan = reinterpret_cast<Tcl_Channel>(handle->source);
	stream->origin = static_cast<uint64_t>(a.origin);
	stream->size = static_cast<uint64_t>(a.length);
	AccessSource source(a);
	ok = parseForeignHeader(kind, source, request, &out->parsed, &error);
    } else {
	std::vector<unsigned char> all;
	std::vector<char> chunk(CHUNK);
	for (;;) {
	    const int got = ReadBytes(handle, chunk.data(), static_cast<int>(CHUNK));
	    if (got <= 0) {
		break;
	    }
	    if (all.size() + static_cast<size_t>(got) > MAX_BUFFER_BYTES) {
		return failHeader(interp, kind, file, "header",
			"data of more than " + std::to_string(MAX_BUFFER_BYTES)
				+ " bytes not read from a stream");
	    }
	    all.insert(all.end(), chunk.begin(), chunk.begin() + got);
	}
	out->store.reset(new (std::nothrow) unsigned char[all.size() + 1]);
	if (!out->store) {
	    setRawErrorCode(interp, "MEMORY");
	    Tcl_AppendResult(interp, "RAW handler: Not enough memory for the data",
		    static_cast<char *>(nullptr));
	    return TCL_ERROR;
	}
	std::memcpy(out->store.get(), all.data(), all.size());
	stream->bytes = out->store.get();
	stream->size = all.size();
	MemorySource source(stream->bytes, all.size());
	ok = parseForeignHeader(kind, source, request, &out->parsed, &error);
    }
    if (!ok) {
	return failHeader(interp, error.kind == HeaderKind::NONE ? kind : error.kind, file,
		error.key, error.message);
    }
    return TCL_OK;
}

/* skipLines with the message of a stream that ends first. */
int skipHeaderLines(const Work &w, const DataStream &s, uint64_t from, uint64_t count,
	uint64_t *at) {
    if (skipLines(s, from, count, at)) {
	return TCL_OK;
    }
    return failHeader(w.interp, w.l->kind, w.file, "line skip",
	    "the data file ends within the " + std::to_string(count) + " lines to skip");
}

/*
 * openData --
 *	The stream the samples are in into *s: the header's own (attached),
 *	the data file it names or pairs with, or slice file index (-1: not a
 *	slice). A file opened is left in *chan for the caller to close.
 */
int openData(const Work &w, const char *headerPath, int index, DataStream *s, Tcl_Channel *chan) {
    const ParsedHeader &p = w.out->parsed;
    const ImageLayout &l = *w.l;
    if (p.attached) {
	return TCL_OK;
    }
    const std::string name = index >= 0 ? l.sliceFiles[static_cast<size_t>(index)] : l.dataFile;
    if (headerPath == nullptr) {
	return failHeader(w.interp, l.kind, w.file, dataFileKey(l.kind),
		"the samples are in a separate file" + (name.empty() ? std::string()
			: " (\"" + name + "\")") + ", which data given as a value cannot name");
    }
    if (Tcl_IsSafe(w.interp)) {
	Tcl_ResetResult(w.interp);
	Tcl_AppendResult(w.interp, "can't read the data file of \"", headerPath,
		"\" in a safe interpreter", static_cast<char *>(nullptr));
	setRawErrorCode(w.interp, "SAFE");
	return TCL_ERROR;
    }
    std::vector<std::string> paths;
    if (name.empty()) {
	paths = enviDataCandidates(headerPath);
    } else {
	paths.push_back(besideHeader(headerPath, name));
    }
    for (const std::string &path : paths) {
	uint64_t size = 0;
	Tcl_Channel c = openDataFile(w.interp, path, &size);
	if (c != nullptr) {
	    *chan = c;
	    s->bytes = nullptr;
	    s->chan = c;
	    s->origin = 0;
	    s->size = size;
	    s->name = path;
	    w.out->fileBytes = static_cast<long long>(size);
	    return TCL_OK;
	}
    }
    if (name.empty()) {
	return failHeader(w.interp, l.kind, w.file, dataFileKey(l.kind),
		paths.empty() ? std::string("no data file pairs with a header whose name does not end in .hdr")
			: "no data file beside it: tried \"" + paths.front()
				+ "\" and the same with .img, .dat, .raw, .bsq, .bil, .bip, .bin");
    }
    return failHeader(w.interp, l.kind, w.file, dataFileKey(l.kind),
	    "data file \"" + paths.front() + "\" cannot be opened: " + Tcl_ErrnoMsg(Tcl_GetErrno()));
}

/* inflateBounded with the message naming the file and the key. */
int inflateInto(const Work &w, const DataStream &s, uint64_t start, uint64_t claim,
	uint64_t keepFrom, uint64_t keepBytes, unsigned char *keep) {
    std::string why;
    if (inflateBounded(w.interp, s, w.l->compression, start, claim, keepFrom, keepBytes, keep,
		&why)) {
	return TCL_OK;
    }
    return failHeader(w.interp, w.l->kind, w.file,
	    w.l->kind == HeaderKind::METAIMAGE ? "CompressedData" : "encoding", why);
}

/* A block of n bytes into out->store, or TCL_ERROR with the message. */
unsigned char *takeStore(const Work &w, uint64_t n, std::unique_ptr<unsigned char[]> *into) {
    unsigned char *p = n <= MAX_BUFFER_BYTES ? new (std::nothrow) unsigned char[n ? n : 1] : nullptr;
    if (!p) {
	Tcl_ResetResult(w.interp);
	Tcl_AppendResult(w.interp, "RAW handler: Not enough memory for the image (",
		std::to_string(n).c_str(), " bytes)", static_cast<char *>(nullptr));
	setRawErrorCode(w.interp, "MEMORY");
	return nullptr;
    }
    into->reset(p);
    return p;
}

} // namespace

HeaderRead::~HeaderRead() {
    if (dataChan != nullptr) {
	Tcl_Close(nullptr, dataChan);
    }
}

HeaderKind peekHeaderKind(StreamHandle *handle) {
    unsigned char buf[DETECT_BYTES];
    size_t n = 0;
    StreamAccess a;
    std::memset(&a, 0, sizeof a);
    a.length = -1;
    DescribeStream(handle, &a);
    if (a.bytes && a.length >= 0) {
	n = static_cast<size_t>(a.length) < DETECT_BYTES ? static_cast<size_t>(a.length) : DETECT_BYTES;
	std::memcpy(buf, a.bytes, n);
    } else if (a.readAt) {
	const int got = a.readAt(&a, 0, reinterpret_cast<char *>(buf), static_cast<int>(DETECT_BYTES));
	n = got > 0 ? static_cast<size_t>(got) : 0;
    } else if (handle->mode == STREAM_CHANNEL) {
	Tcl_Channel chan = reinterpret_cast<Tcl_Channel>(handle->source);
	const int got = Tcl_Read(chan, reinterpret_cast<char *>(buf), static_cast<int>(DETECT_BYTES));
	n = got > 0 ? static_cast<size_t>(got) : 0;
	if (n > 0) {
	    Tcl_Ungets(chan, reinterpret_cast<const char *>(buf), static_cast<int>(n), 0);
	}
    } else {
	/* A decoded text: a copy of the handle reads on by itself. */
	StreamHandle copy = *handle;
	const int got = ReadBytes(&copy, reinterpret_cast<char *>(buf), static_cast<int>(DETECT_BYTES));
	n = got > 0 ? static_cast<size_t>(got) : 0;
    }
    return detectHeaderKind(buf, n);
}

StreamMark markStream(StreamHandle *handle) {
    StreamMark m;
    m.handle = *handle;
    if (handle->mode != STREAM_CHANNEL) {
	m.position = 0;
	return m;
    }
    m.position = Tcl_Tell(reinterpret_cast<Tcl_Channel>(handle->source));
    return m;
}

HeaderKind kindAfterRefusal(StreamHandle *handle, const StreamMark &mark) {
    if (mark.position < 0) {
	return HeaderKind::NONE;
    }
    *handle = mark.handle;
    if (handle->mode == STREAM_CHANNEL) {
	/* Only a plain file is put back: what Tcl hands out of it is its bytes. */
	StreamAccess a;
	DescribeStream(handle, &a);
	if (!a.readAt
		|| Tcl_Seek(reinterpret_cast<Tcl_Channel>(handle->source), mark.position, SEEK_SET) < 0) {
	    return HeaderKind::NONE;
	}
    }
    return peekHeaderKind(handle);
}

/*
 * matchHeader --
 *	Samples stored as they are read are looked for as the read would
 *	(their file opened, its length compared, nothing read); decoded ones
 *	only pass the size gate, since decoding them is the read's work.
 */
void matchHeader(Tcl_Interp *interp, StreamHandle *handle, const char *headerPath,
	const FormatOpts &opts, HeaderKind kind, int *widthPtr, int *heightPtr) {
    *widthPtr = 0;
    *heightPtr = 0;
    StreamHandle first = *handle;
    HeaderRead r;
    if (prepareHeaderRead(interp, &first, headerPath, opts, kind, HeaderSamples::NONE, &r)
	    != TCL_OK) {
	return;
    }
    SampleLayout lay;
    if (sizeSampleLayout(interp, r.desc, &lay) != TCL_OK) {
	return;
    }
    if (!decodes(r.parsed.layout)) {
	HeaderRead shown;
	if (prepareHeaderRead(interp, handle, headerPath, opts, kind, HeaderSamples::SHOWN, &shown)
		!= TCL_OK) {
	    return;
	}
    }
    *widthPtr = r.desc.width;
    *heightPtr = r.desc.height;
}

/*
 *----------------------------------------------------------------------
 * prepareHeaderRead --
 *
 *	The samples are left where they are stored, and read by the reader
 *	as a headerless layout, wherever its own paths take them; only
 *	compressed data and the types it has no path for are decoded, the
 *	shown plane (or every plane) into memory in host order.
 *----------------------------------------------------------------------
 */
int prepareHeaderRead(Tcl_Interp *interp, StreamHandle *handle, const char *headerPath,
	const FormatOpts &opts, HeaderKind kind, HeaderSamples samples, HeaderRead *out) {
    const char *file = headerPath ? headerPath : "InlineData";
    out->kind = kind;
    DataStream stream;
    if (parseOn(interp, handle, file, opts, kind, out, &stream) != TCL_OK) {
	return TCL_ERROR;
    }
    ImageLayout &l = out->parsed.layout;
    Work w{interp, file, out, &l};
    if (l.width > INT_MAX || l.height > INT_MAX || l.nchan > INT_MAX || l.depth > INT_MAX) {
	Tcl_ResetResult(interp);
	Tcl_AppendResult(interp, "RAW handler: Image too large (width ",
		std::to_string(l.width).c_str(), ", height ", std::to_string(l.height).c_str(),
		", channels ", std::to_string(l.nchan).c_str(), ", planes ",
		std::to_string(l.depth).c_str(), ")", static_cast<char *>(nullptr));
	setRawErrorCode(interp, "SIZE");
	return TCL_ERROR;
    }
    if (stream.chan == nullptr && stream.bytes == nullptr && samples != HeaderSamples::NONE) {
	return failHeader(interp, kind, file, "header", "the stream cannot be read");
    }
    const bool decoded = decodes(l);
    const bool all = samples == HeaderSamples::ALL;

    /* The read's view: the header's layout as headerless options. */
    FormatOpts &o = out->opts;
    o = opts;
    o.useHeader = 0;
    o.skip = 0;
    o.width = static_cast<int32_t>(l.width);
    o.height = static_cast<int32_t>(l.height);
    o.nchan = static_cast<int32_t>(l.nchan);
    o.depth = static_cast<int32_t>(l.depth);
    o.gap = static_cast<int64_t>(l.planeGap);
    o.interleave = l.interleave;
    o.scanOrder = l.scanOrder;
    o.byteOrder = l.byteOrder;
    o.pixelType = l.pixelType;
    const int decodedPixelType = decodedType(l, out->keepValues);
    /* The header's no-data value: NaN among samples decoded into floats
     * of their values, else the default -nodata. */
    const bool blanksAsNaN = becomesFloat(l)
	    && (decodedPixelType == PIXEL_FLOAT || decodedPixelType == PIXEL_DOUBLE);
    /* Unscaled 64-bit integers decoded into floats: -nodata, where given,
     * marks them in their place, compared as integers before their floats
     * round neighbours together; then they are NaN, and no float is no data. */
    const bool givenAsNaN = blanksAsNaN && !isScaled(l) && o.hasNodata;
    const bool hasBlank = givenAsNaN || l.hasNodata;
    const NodataValue blankValue = givenAsNaN ? o.nodata : l.nodata;
    if (!o.hasNodata && l.hasNodata && !blanksAsNaN) {
	o.hasNodata = 1;
	o.nodata = l.nodata;
    }
    if (o.bandCount == 0 && (l.defaultBands.size() == 1 || l.defaultBands.size() == 3)) {
	o.bandCount = static_cast<int32_t>(l.defaultBands.size());
	for (size_t i = 0; i < l.defaultBands.size(); i++) {
	    o.bands[i] = l.defaultBands[i];
	}
    }
    RawDescriptor &d = out->desc;
    std::memcpy(d.magic, "RAW", sizeof d.magic);
    d.width = o.width;
    d.height = o.height;
    d.nChans = o.nchan;
    d.scanOrder = o.scanOrder;
    d.byteOrder = o.byteOrder;
    d.pixelType = o.pixelType;
    d.headerBytes = static_cast<int64_t>(out->parsed.headerBytes);
    out->fileBytes = static_cast<long long>(stream.size);
    if (samples == HeaderSamples::NONE) {
	return TCL_OK;
    }
    if (opts.plane >= l.depth) {
	return refusePlaneOf(interp, opts.plane, l.depth);
    }

    /* One plane per slice file, else every plane in one stream. */
    const bool slices = !l.sliceFiles.empty() && !out->parsed.attached;
    const bool gather = slices && all && l.depth > 1;
    const int64_t filePlanes = slices ? 1 : l.depth;
    if (slices) {
	o.depth = gather ? static_cast<int32_t>(l.depth) : 1;
	o.plane = 0;
	o.gap = 0;
    }

    /* The bytes of the samples in their stream: planes and the gaps between them. */
    SampleLayout lay;
    if (sizeSampleLayout(interp, d, &lay) != TCL_OK) {
	return TCL_ERROR;
    }
    const uint64_t planeBytes = lay.imageBytes;
    uint64_t total = 0;
    if (!checkedFileMul(planeBytes + l.planeGap, static_cast<uint64_t>(filePlanes), &total)) {
	appendImageError(interp, lay, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    total -= l.planeGap;
    const uint64_t step = planeBytes + l.planeGap;

    /* Where the samples start in a stream: after the attached header, the
     * lines to skip and the bytes before the first plane (or as the last
     * bytes of the file). Compressed data: dataOffset counts decoded bytes. */
    auto startIn = [&](const DataStream &s, uint64_t *start) {
	*start = out->parsed.attached ? out->parsed.headerBytes : 0;
	if (l.lineSkip > 0 && skipHeaderLines(w, s, *start, l.lineSkip, start) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (l.compression == Compression::NONE) {
	    if (l.dataAtEnd) {
		*start = s.size > total ? s.size - total : 0;
	    } else {
		*start += l.dataOffset;
	    }
	}
	return TCL_OK;
    };
    /* Reads (or decodes) n bytes of the stream's samples from byte from on
     * into dest; *got the bytes had. */
    auto fetch = [&](const DataStream &s, uint64_t start, uint64_t from, uint64_t n,
	    unsigned char *dest, uint64_t *got) {
	if (l.compression != Compression::NONE) {
	    *got = n;
	    return inflateInto(w, s, start, l.dataOffset + total, l.dataOffset + from, n, dest);
	}
	const int64_t r = s.read(start + from, dest, n);
	*got = r > 0 ? static_cast<uint64_t>(r) : 0;
	return TCL_OK;
    };

    /* Stored samples that end before those read: refused naming the file. */
    auto refuseShort = [&](const DataStream &s, uint64_t start, uint64_t from, uint64_t n) {
	if (l.compression != Compression::NONE || s.size >= start + from + n) {
	    return TCL_OK;
	}
	const uint64_t have = s.size > start ? s.size - start : 0;
	return failHeader(interp, kind, file, sizeKey(kind),
		"\"" + (s.name.empty() ? std::string(file) : s.name) + "\" holds "
			+ std::to_string(have) + " bytes of samples, fewer than the "
			+ std::to_string(from + n) + " the header gives");
    };

    uint64_t start = 0;
    if (!gather) {
	const int index = slices ? opts.plane : -1;
	const uint64_t from = all || slices ? 0 : static_cast<uint64_t>(opts.plane) * step;
	if (openData(w, headerPath, index, &stream, &out->dataChan) != TCL_OK
		|| startIn(stream, &start) != TCL_OK
		|| refuseShort(stream, start, from, all ? total : planeBytes) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (!decoded) {
	    stream.handleAt(start, &out->handle);
	    return TCL_OK;
	}
    }

    /* Into memory: the shown plane, or every plane. */
    const uint64_t first = all || slices ? 0 : static_cast<uint64_t>(opts.plane);
    const uint64_t planes = all ? static_cast<uint64_t>(l.depth) : 1;
    const uint64_t keepBytes = gather ? planes * planeBytes
	    : planes * planeBytes + (planes - 1) * l.planeGap;
    if (keepBytes > MAX_BUFFER_BYTES) {
	appendImageError(interp, lay, "SIZE", "Image too large");
	return TCL_ERROR;
    }
    std::unique_ptr<unsigned char[]> raw;
    unsigned char *in = takeStore(w, keepBytes, &raw);
    if (!in) {
	return TCL_ERROR;
    }
    uint64_t got = 0;
    uint64_t inStep = step;
    if (gather) {
	inStep = planeBytes;
	for (int64_t p = 0; p < l.depth; p++) {
	    Tcl_Channel chan = nullptr;
	    DataStream slice;
	    uint64_t had = 0;
	    const int rc = openData(w, headerPath, static_cast<int>(p), &slice, &chan) != TCL_OK
		    || startIn(slice, &start) != TCL_OK
		    || refuseShort(slice, start, 0, planeBytes) != TCL_OK
		    || fetch(slice, start, 0, planeBytes, in + static_cast<uint64_t>(p) * planeBytes,
			    &had) != TCL_OK ? TCL_ERROR : TCL_OK;
	    if (chan != nullptr) {
		Tcl_Close(nullptr, chan);
	    }
	    if (rc != TCL_OK) {
		return TCL_ERROR;
	    }
	    got = static_cast<uint64_t>(p) * planeBytes + had;
	    if (had < planeBytes) {
		break;
	    }
	}
	out->fileBytes = -1;
    } else if (fetch(stream, start, first * step, keepBytes, in, &got) != TCL_OK) {
	return TCL_ERROR;
    }

    const uint64_t sb = sampleBytesOf(l);
    const uint64_t outSample = static_cast<uint64_t>(pixelTypeBytes(decodedPixelType));
    const uint64_t samplesPerPlane = planeBytes / sb;
    const uint64_t outBytes = planes * samplesPerPlane * outSample;
    std::unique_ptr<unsigned char[]> conv;
    unsigned char *outp = takeStore(w, outBytes, &conv);
    if (!outp) {
	return TCL_ERROR;
    }
    /* Whole samples only: the reader refuses data that end early. */
    uint64_t made = 0;
    for (uint64_t p = 0; p < planes; p++) {
	const uint64_t at = p * inStep;
	if (at >= got) {
	    break;
	}
	const uint64_t have = (got - at < planeBytes ? got - at : planeBytes) / sb;
	withStoredType(l.pixelType, [&](auto t) {
	    typedef decltype(t) S;
	    S nodata = S();
	    const bool blank = hasBlank && nodataAs<S>(blankValue, &nodata);
	    decodeAs<S>(l, in + at, static_cast<size_t>(have),
		    outp + p * samplesPerPlane * outSample, blank && blanksAsNaN, nodata,
		    decodedPixelType);
	});
	made = p * samplesPerPlane * outSample + have * outSample;
    }
    raw.reset();
    if (givenAsNaN) {
	o.hasNodata = 0;
    }
    out->store = std::move(conv);
    d.pixelType = o.pixelType = decodedPixelType;
    d.byteOrder = o.byteOrder = hostIsIntel() ? ORDER_INTEL : ORDER_MOTOROLA;
    o.gap = 0;
    o.depth = static_cast<int32_t>(planes);
    o.plane = 0;
    DataStream mem;
    mem.bytes = out->store.get();
    mem.size = made;
    mem.handleAt(0, &out->handle);
    return TCL_OK;
}


bool findHeaderOf(Tcl_Interp *interp, const char *dataPath, const FormatOpts &opts,
	std::string *headerPath, HeaderKind *kind) {
    for (const std::string &candidate : headerCandidates(dataPath)) {
	uint64_t size = 0;
	Tcl_Channel chan = openDataFile(interp, candidate, &size);
	if (chan == nullptr) {
	    continue;
	}
	StreamHandle h;
	h.source = reinterpret_cast<char *>(chan);
	h.mode = STREAM_CHANNEL;
	const HeaderKind k = peekHeaderKind(&h);
	bool pairs = false;
	if (isForeignKind(k) && k != HeaderKind::FITS) {
	    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
	    HeaderRead r;
	    if (prepareHeaderRead(interp, &h, candidate.c_str(), opts, k, HeaderSamples::NONE, &r)
		    == TCL_OK) {
		pairs = headerPairsWith(r.parsed, candidate, dataPath);
	    }
	    Tcl_RestoreInterpState(interp, saved);
	}
	Tcl_Close(nullptr, chan);
	if (pairs) {
	    *headerPath = candidate;
	    *kind = k;
	    return true;
	}
    }
    return false;
}

} // namespace vexraw
