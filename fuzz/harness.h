/*
 * harness.h --
 *
 *	The bodies of the fuzz targets, shared by the libFuzzer entry points
 *	and by the unit tests that keep every input a fuzzer once broke
 *	something with. Each body takes one input, runs it through the format
 *	procedures against the test seam and checks what must hold whatever
 *	the input: a known result code, a message with every error, no photo
 *	change after an error, the region clipped as asked, every buffer the
 *	extension took given back, and written images reading back exactly.
 *	Option words, regions and string data reach Tcl only as text a script
 *	could make of the input's bytes (valid UTF-8 in Tcl's form, read as
 *	[encoding convertfrom utf-8] reads them; string data one Latin-1
 *	character per byte); samples a program made, as byte arrays.
 *
 *	Buffers the extension and the base library take with Tcl_Alloc are
 *	served by malloc while a body runs, so that AddressSanitizer and
 *	valgrind see their bounds (Tcl's own allocator hides small blocks in
 *	larger ones) and so that a buffer not given back is counted.
 */

#ifndef VEXRAW_FUZZ_HARNESS_H
#define VEXRAW_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/seam/seam.h"

namespace vexfuzz {

/*
 * Called with a description of every broken promise. The default prints
 * it to stderr and aborts, which is what a fuzzer wants; unit tests record
 * it instead.
 */
using FailureHook = void (*)(const std::string &what);
void setFailureHook(FailureHook hook);
/* Hands a broken promise to the hook (for the bodies in other files). */
void brokenPromise(const std::string &what);

/* What went through Tcl_Alloc and friends while the malloc serving ran. */
struct AllocStats {
    long long live = 0;      /* Blocks taken and not yet given back. */
    long long taken = 0;     /* Blocks taken (allocs, attempts, reallocs of null). */
    long long refused = 0;   /* Attempts that came back null. */
    size_t largest = 0;      /* Largest size asked for. */
    long long attempts = 0;  /* Calls of Tcl_AttemptAlloc and Tcl_AttemptRealloc. */
};

/*
 * While one of these lives, the extension's Tcl_Alloc, Tcl_AttemptAlloc,
 * Tcl_Realloc, Tcl_AttemptRealloc and Tcl_Free are served by malloc and
 * counted. Construct it after the fixture has bound Tcl's stub table.
 */
class SysAllocScope {
  public:
    SysAllocScope();
    ~SysAllocScope();
    SysAllocScope(const SysAllocScope &) = delete;
    SysAllocScope &operator=(const SysAllocScope &) = delete;
    const AllocStats &stats() const;
    /* The n-th attempt from now on (1-based) comes back null; 0: none. */
    void failAttempt(long long n);

  private:
    const void *saved_;
};

/* Flag bits of the first byte of a read input. */
enum ReadFlags : uint8_t {
    READ_TK_REGION = 1,   /* Region from the match's size, as Tk computes it. */
    READ_STRING_OBJ = 2,  /* Data as a string object, not a byte array. */
    READ_FAIL_ALLOC = 4,  /* The n-th allocation attempt of the read fails. */
    READ_FAIL_PHOTO = 8,  /* The n-th put fails; with n 0, the expand. */
    /* n is the flag byte's upper four bits. */
};

/* Region codes: values from 0xF0 (0xFFF0 for sizes) up stand for INT_MAX - k. */
struct RegionCodes {
    uint8_t srcX = 0, srcY = 0;
    uint16_t width = 0, height = 0;
    uint8_t destX = 0, destY = 0;
};

/*
 * A read input: flags, the region codes (nine bytes in all), the option
 * words up to a line feed, then the data.
 */
std::string readInput(uint8_t flags, const RegionCodes &region, const std::string &options,
	const std::string &data);

/* A code meaning INT_MAX for srcX/srcY/destX/destY, and for width/height. */
constexpr uint8_t CODE_INT_MAX8 = 0xFF;
constexpr uint16_t CODE_INT_MAX16 = 0xFFFF;

/* Where a read input's data come from. */
enum ReadSource {
    SOURCE_BYTES,   /* -data, plain bytes ("-uuencode 0" closes the options):
		     * read where they lie, measured and mapped in two passes */
    SOURCE_BASE64,  /* -data through the base library's decoder: loaded into
		     * a buffer first, as any stream read only once */
    SOURCE_FILE,    /* a plain file channel (in memory): two positional passes */
};

/*
 * Match then read of one input from the source. Each input gets a tuning
 * of its own, chosen from its bytes so that a finding repeats: up to four
 * threads, small reads included, and pieces and puts from a byte to the
 * default size, so that the threaded passes and their hand-overs run on
 * the small images a fuzzer makes.
 */
void runRead(seam::Fixture &fx, const uint8_t *data, size_t size, ReadSource source);

/*
 * A write input: width and height (0..63 each), pixel size (1..8), four
 * offsets (each taken modulo the pixel size), the pitch slack (0..15),
 * the option words up to a line feed, then pixel bytes, repeated to fill
 * the block.
 */
struct BlockCodes {
    uint8_t width = 1, height = 1, pixelSize = 4;
    uint8_t offset[4] = {0, 1, 2, 3};
    uint8_t slack = 0;
};
std::string writeInput(const BlockCodes &block, const std::string &options,
	const std::string &pixels);

/* Write of the block that the input describes, then the read back. */
void runWrite(seam::Fixture &fx, const uint8_t *data, size_t size);

/*
 * An input of the Tcl interface: flags (bit 0: the data as a string
 * object; bit 1: the n-th allocation attempt fails, n the upper four
 * bits), then three lines: the options of vex::raw::load, the options of
 * map, and a region "x0 y0 x1 y1" for stats, samples and value; then the
 * data.
 */
enum InterfaceFlags : uint8_t { IFACE_STRING_OBJ = 1, IFACE_FAIL_ALLOC = 2 };
std::string interfaceInput(uint8_t flags, const std::string &loadOptions,
	const std::string &mapOptions, const std::string &region, const std::string &data);

/*
 * vex::raw::load -data of the input's data and options, then each
 * subcommand (info, stats, histogram, percentile, value, samples, map into
 * a seam photo named "photo") and destroy, through the Tcl commands
 * themselves. Checks the result conventions, the sizes of the samples and
 * of the photo, and that no buffer outlives destroy.
 */
void runInterface(seam::Fixture &fx, const uint8_t *data, size_t size);

/* The base library's encoding of bytes, as StringWrite would leave it. */
std::string encode(seam::Fixture &fx, const std::string &bytes);

} // namespace vexfuzz

#endif
