/*
 * base64.cpp --
 *
 *	The library's text form of binary data: base64 with the alphabet of
 *	RFC 4648. Decoding streams straight out of the data object's string,
 *	a group of four characters at a time, keeping its place in the handle,
 *	so that nothing is copied and nothing needs freeing (the handle has no
 *	close); long runs of sextets go through the vector blocks of
 *	base64_lanes.h where the processor has them. White space and line
 *	breaks are skipped, padding is optional, and any other character
 *	ends the stream where it stands. Encoding appends to a Tcl_DString,
 *	without line breaks.
 *
 *	Handle fields in the codec modes:
 *	    STREAM_DECODE: source = next character, count = characters left,
 *	    STREAM_ENCODE: outString = the text,
 *	    both: carry = bytes decoded but not yet read, or written but not
 *	    yet encoded: (n << 16) | (first << 8) | second, n from 0 to 2.
 */

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

#include "base64_lanes.h"
#include "base_ops.h"

namespace vexbase {

namespace {

constexpr char alphabet[] =
	"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Decoding classes: a sextet value, or one of these bits. */
enum : unsigned char { SKIP = 0x40, END = 0x80 };

struct DecodeTable {
    unsigned char v[256];
    constexpr DecodeTable() : v() {
	for (int i = 0; i < 256; i++) {
	    v[i] = END;
	}
	for (int i = 0; i < 64; i++) {
	    v[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
	}
	v[unsigned(' ')] = v[unsigned('\t')] = v[unsigned('\n')] = SKIP;
	v[unsigned('\r')] = v[unsigned('\v')] = v[unsigned('\f')] = SKIP;
    }
};
constexpr DecodeTable decodeTable;

/* Pending bytes in the carry word. */
inline int carryCount(int carry) { return carry >> 16; }
inline int carryPush(int carry, unsigned char byte) {
    int n = carryCount(carry);
    return n == 0 ? (1 << 16) | (byte << 8) : (2 << 16) | (carry & 0xFF00) | byte;
}
inline unsigned char carryFront(int carry) { return static_cast<unsigned char>(carry >> 8); }
inline int carryPop(int carry) {
    return ((carryCount(carry) - 1) << 16) | ((carry & 0xFF) << 8);
}

/*
 *----------------------------------------------------------------------
 * decodeGroup --
 *	Decodes the next group of four sextets, skipping white space; used
 *	where the straight run of valid characters breaks off.
 * Results:
 *	3, or fewer (0 to 2) when the text ends or a character outside the
 *	alphabet ends the stream first; then *pp is moved to end.
 *----------------------------------------------------------------------
 */
int decodeGroup(const unsigned char **pp, const unsigned char *end, unsigned char out[3]) {
    const unsigned char *p = *pp;
    unsigned v = 0;
    int k = 0;
    while (k < 4 && p < end) {
	unsigned t = decodeTable.v[*p];
	if (t & END) {
	    p = end;
	    break;
	}
	p++;
	if (t & SKIP) {
	    continue;
	}
	v = (v << 6) | t;
	k++;
    }
    if (k < 4) {
	p = end;
	v <<= 6 * (4 - k);
    }
    *pp = p;
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
    return k == 4 ? 3 : (k == 0 ? 0 : k - 1);
}

/*
 * The main loop's tables: the sextet of a character at each of the four
 * places of a group, already shifted into a 24-bit word; BAD (bit 24 and
 * up) for anything that is not a sextet, so that one test per group finds
 * white space, padding and invalid characters alike.
 */
constexpr uint32_t BAD = 0xFF000000u;

struct GroupTables {
    uint32_t at[4][256];
    constexpr GroupTables() : at() {
	for (int c = 0; c < 256; c++) {
	    unsigned t = decodeTable.v[c];
	    for (int place = 0; place < 4; place++) {
		at[place][c] = (t & (SKIP | END)) ? BAD : uint32_t(t) << (18 - 6 * place);
	    }
	}
    }
};
constexpr GroupTables groupTables;

/*
 *----------------------------------------------------------------------
 * bestLanes --
 *	The widest lanes for the main loop that this processor runs and this
 *	build has.
 * Results:
 *	DECODE_AVX2, DECODE_SSSE3 or DECODE_SCALAR.
 *----------------------------------------------------------------------
 */
int bestLanes() {
#ifdef VEXBASE_BASE64_LANES
    static const int best = __builtin_cpu_supports("avx2") ? DECODE_AVX2
	    : __builtin_cpu_supports("ssse3") ? DECODE_SSSE3 : DECODE_SCALAR;
    return best;
#else
    return DECODE_SCALAR;
#endif
}

/* The lanes chosen by UseDecodeLanes; -1 for the best ones. */
std::atomic<int> chosenLanes{-1};

/*
 *----------------------------------------------------------------------
 * decodeLanes --
 *	The lanes of the main loop, read once per read.
 *----------------------------------------------------------------------
 */
inline int decodeLanes() {
    int lanes = chosenLanes.load(std::memory_order_relaxed);
    return lanes < 0 ? bestLanes() : lanes;
}

/*
 *----------------------------------------------------------------------
 * decodeRun --
 *	The main loop: whole groups of four valid characters straight into
 *	dst, in blocks of vector lanes (given by lanes) as far as they go,
 *	until fewer than three bytes are wanted or a character that is not a
 *	sextet (white space, padding, the end) comes. The lanes change only
 *	the speed: the bytes stored and where *pp stops are the same for all.
 * Results:
 *	The bytes stored; *pp moves past the characters used.
 *----------------------------------------------------------------------
 */
int decodeRun(const unsigned char **pp, const unsigned char *end, unsigned char *dst, int want,
	int lanes) {
    const unsigned char *p = *pp;
    long groups = (end - p) / 4;
    if (groups > want / 3) {
	groups = want / 3;
    }
    unsigned char *d = dst;
    const auto &at = groupTables.at;
    long g = 0;
#ifdef VEXBASE_BASE64_LANES
    /* The blocks stop where the scalar groups below take over: at the
     * block that holds the character that breaks the run, or near the end. */
    switch (lanes) {
    case DECODE_AVX2:
	g = blocks::avx2Groups(p, d, groups);
	break;
    case DECODE_SSSE3:
	g = blocks::ssse3Groups(p, d, groups);
	break;
    default:
	break;
    }
    p += 4 * g;
    d += 3 * g;
#else
    (void)lanes;
#endif
    /* Two groups a round, one test for both. */
    for (; g + 2 < groups; g += 2, p += 8, d += 6) {
	uint32_t v = at[0][p[0]] | at[1][p[1]] | at[2][p[2]] | at[3][p[3]];
	uint32_t w = at[0][p[4]] | at[1][p[5]] | at[2][p[6]] | at[3][p[7]];
	if ((v | w) & BAD) {
	    break;
	}
	uint64_t six = (uint64_t(v) << 24) | w;
	unsigned char out[8];
	for (int i = 0; i < 6; i++) {
	    out[i] = static_cast<unsigned char>(six >> (40 - 8 * i));
	}
	memcpy(d, out, 6);
    }
    for (; g < groups; g++, p += 4, d += 3) {
	uint32_t v = at[0][p[0]] | at[1][p[1]] | at[2][p[2]] | at[3][p[3]];
	if (v & BAD) {
	    break;
	}
	d[0] = static_cast<unsigned char>(v >> 16);
	d[1] = static_cast<unsigned char>(v >> 8);
	d[2] = static_cast<unsigned char>(v);
    }
    *pp = p;
    return static_cast<int>(d - dst);
}

/*
 *----------------------------------------------------------------------
 * encodeGroup --
 *	Three bytes to four characters.
 *----------------------------------------------------------------------
 */
struct PairTable {
    char pair[4096][2]; /* twelve bits to two characters */
    constexpr PairTable() : pair() {
	for (int i = 0; i < 4096; i++) {
	    pair[i][0] = alphabet[i >> 6];
	    pair[i][1] = alphabet[i & 63];
	}
    }
};
constexpr PairTable pairTable;

inline void encodeGroup(const unsigned char *s, char *out) {
    unsigned v = (unsigned(s[0]) << 16) | (unsigned(s[1]) << 8) | s[2];
    memcpy(out, pairTable.pair[v >> 12], 2);
    memcpy(out + 2, pairTable.pair[v & 4095], 2);
}

} // namespace

/*
 *----------------------------------------------------------------------
 * BeginDecode --
 *	Sets up a handle over a data object: when the data's first byte is c
 *	the handle yields the object's bytes unchanged, otherwise the bytes
 *	that its base64 text encodes.
 * Results:
 *	TCL_OK.
 * Side effects:
 *	The handle points into the object, which must stay unchanged while
 *	the handle is read. A byte array is read as such, anything else as
 *	its string, so that neither is converted into the other for nothing.
 *----------------------------------------------------------------------
 */
int BeginDecode(Tcl_Obj *data, int c, StreamHandle *handle) {
    static const Tcl_ObjType *byteArrayType = Tcl_GetObjType("bytearray");
    int length = 0;
    const unsigned char *text;
    bool isBytes = byteArrayType != nullptr && data->typePtr == byteArrayType;
    if (isBytes) {
	text = Tcl_GetByteArrayFromObj(data, &length);
    } else {
	text = reinterpret_cast<const unsigned char *>(Tcl_GetStringFromObj(data, &length));
    }
    handle->outString = nullptr;
    handle->carry = 0;
    if (length > 0 && text[0] == static_cast<unsigned char>(c)) {
	if (!isBytes) {
	    text = Tcl_GetByteArrayFromObj(data, &length);
	}
	handle->mode = STREAM_BYTES;
    } else {
	handle->mode = STREAM_DECODE;
    }
    handle->source = reinterpret_cast<char *>(const_cast<unsigned char *>(text));
    handle->count = length;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * decodeRead --
 *	ReadBytes in STREAM_DECODE mode.
 * Results:
 *	The bytes stored at dst: count, fewer only at the end of the stream.
 * Side effects:
 *	The handle moves on; bytes of a group that were not asked for wait
 *	in the carry.
 *----------------------------------------------------------------------
 */
int decodeRead(StreamHandle *handle, unsigned char *dst, int count) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(handle->source);
    const unsigned char *end = p + handle->count;
    int carry = handle->carry;
    int done = 0;
    while (carryCount(carry) > 0 && done < count) {
	dst[done++] = carryFront(carry);
	carry = carryPop(carry);
    }
    const int lanes = decodeLanes();
    while (count - done >= 3 && p < end) {
	done += decodeRun(&p, end, dst + done, count - done, lanes);
	if (count - done >= 3 && p < end) {
	    int n = decodeGroup(&p, end, dst + done);
	    done += n;
	}
    }
    if (done < count && p < end) {
	unsigned char group[3];
	int n = decodeGroup(&p, end, group);
	int i = 0;
	for (; i < n && done < count; i++) {
	    dst[done++] = group[i];
	}
	for (; i < n; i++) {
	    carry = carryPush(carry, group[i]);
	}
    }
    handle->source = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
    handle->count = static_cast<int>(end - p);
    handle->carry = carry;
    return done;
}

/*
 *----------------------------------------------------------------------
 * DecodeLanesBest --
 *	The widest lanes the decoder can use here.
 * Results:
 *	DECODE_AVX2, DECODE_SSSE3 or DECODE_SCALAR (always this last one in
 *	a build with VEX_NO_SIMD).
 *----------------------------------------------------------------------
 */
int DecodeLanesBest() {
    return bestLanes();
}

/*
 *----------------------------------------------------------------------
 * UseDecodeLanes --
 *	Chooses the lanes of the decoder's main loop for the reads from now
 *	on, for the tests and the benchmark that set them side by side.
 * Results:
 *	The lanes now in use: those asked for, or the best there are when
 *	they are wider than that or lanes is negative.
 * Side effects:
 *	Every decoding handle of the process is read with them.
 *----------------------------------------------------------------------
 */
int UseDecodeLanes(int lanes) {
    if (lanes < 0 || lanes > bestLanes()) {
	lanes = bestLanes();
    }
    chosenLanes.store(lanes, std::memory_order_relaxed);
    return lanes;
}

/*
 *----------------------------------------------------------------------
 * decodeBound --
 *	The most bytes a handle in STREAM_DECODE mode can still yield: those
 *	waiting in the carry and three per four characters left (white space
 *	and characters outside the alphabet only make it fewer).
 *----------------------------------------------------------------------
 */
long long decodeBound(const StreamHandle *handle) {
    const long long left = handle->count > 0 ? handle->count : 0;
    return carryCount(handle->carry) + 3 * (left / 4) + (left % 4 > 1 ? left % 4 - 1 : 0);
}

/*
 *----------------------------------------------------------------------
 * BeginEncode --
 *	Sets up a handle that appends base64 text to *dsPtr.
 * Results:
 *	TCL_OK.
 *----------------------------------------------------------------------
 */
int BeginEncode(Tcl_DString *dsPtr, StreamHandle *handle) {
    handle->outString = dsPtr;
    handle->source = nullptr;
    handle->carry = 0;
    handle->mode = STREAM_ENCODE;
    handle->count = 0;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 * encodeWrite --
 *	WriteBytes in STREAM_ENCODE mode: every whole group of three bytes
 *	is appended as four characters, the rest waits in the carry.
 * Results:
 *	count, or 0 (nothing written) when the text would grow past the
 *	largest Tcl string.
 *----------------------------------------------------------------------
 */
int encodeWrite(StreamHandle *handle, const unsigned char *src, int count) {
    Tcl_DString *ds = handle->outString;
    int carry = handle->carry;
    long long total = static_cast<long long>(carryCount(carry)) + count;
    int oldLength = Tcl_DStringLength(ds);
    long long newLength = oldLength + 4 * (total / 3);
    if (newLength > INT_MAX - 8) {
	return 0;
    }
    Tcl_DStringSetLength(ds, static_cast<int>(newLength));
    char *out = Tcl_DStringValue(ds) + oldLength;
    const unsigned char *s = src, *e = src + count;
    if (carryCount(carry) > 0 && total >= 3) {
	unsigned char group[3];
	int n = 0;
	while (carryCount(carry) > 0) {
	    group[n++] = carryFront(carry);
	    carry = carryPop(carry);
	}
	while (n < 3) {
	    group[n++] = *s++;
	}
	encodeGroup(group, out);
	out += 4;
    }
    for (; e - s >= 3; s += 3, out += 4) {
	encodeGroup(s, out);
    }
    for (; s < e; s++) {
	carry = carryPush(carry, *s);
    }
    handle->carry = carry;
    return count;
}

/*
 *----------------------------------------------------------------------
 * encodeFinish --
 *	Completes the text: the one or two bytes still waiting become a
 *	last group with "=" padding.
 *----------------------------------------------------------------------
 */
void encodeFinish(StreamHandle *handle) {
    int carry = handle->carry;
    int n = carryCount(carry);
    if (n == 0) {
	return;
    }
    unsigned char group[3] = {carryFront(carry), 0, 0};
    if (n == 2) {
	group[1] = static_cast<unsigned char>(carry & 0xFF);
    }
    char out[4];
    encodeGroup(group, out);
    out[3] = '=';
    if (n == 1) {
	out[2] = '=';
    }
    Tcl_DStringAppend(handle->outString, out, 4);
    handle->carry = 0;
}

} // namespace vexbase
