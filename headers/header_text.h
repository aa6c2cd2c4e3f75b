/*
 * header_text.h --
 *
 *	What the header parsers share: a bounded reader of a header's lines,
 *	the splitting of key and value, numbers read whole with their range
 *	checked, 64-bit size products checked, the slice-file patterns, and
 *	the error messages in their one wording.
 */

#ifndef VEXRAW_HEADER_TEXT_H
#define VEXRAW_HEADER_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "parsed_header.h"

namespace vexraw {

/* The largest size or offset a header may give: what a file offset holds. */
constexpr int64_t MAX_HEADER_SIZE = INT64_MAX;

/*
 * Lines of a header, read through a buffer from an offset on, never more
 * than MAX_HEADER_BYTES from where the reader started.
 */
class LineReader {
  public:
    enum Status { LINE, END, TOO_LONG, READ_ERROR };
    LineReader(ByteSource &source, uint64_t start = 0);
    /*
     * The next line without its line feed (and a carriage return before
     * it). A last line without a line feed is a line; END after it.
     */
    Status next(std::string *line);
    /* Bytes from the stream's start through the last line's line feed. */
    uint64_t offset() const { return offset_; }

  private:
    bool fill();
    ByteSource &source_;
    uint64_t start_, offset_, bufferStart_;
    std::string buffer_;
    bool atEnd_ = false, failed_ = false;
};

/* The text without blanks, tabs, carriage returns and line feeds around it. */
std::string_view trim(std::string_view text);

/* Keys compared without regard to case, a run of blanks counting as one. */
bool sameKey(std::string_view a, std::string_view b);

/* The words of text between any of the separator characters. */
std::vector<std::string_view> splitWords(std::string_view text, std::string_view separators = " \t");

/* The whole text (blanks around allowed) an integer from lo to hi. */
bool parseInt64(std::string_view text, int64_t lo, int64_t hi, int64_t *out);
/* The whole text a number, as C writes it (also nan, inf). */
bool parseDouble(std::string_view text, double *out);
/* Reads a number as parseDouble does, a whole one of the 64-bit ranges exactly. */
bool parseNodata(std::string_view text, NodataValue *out);
/* true, false, 1, 0 (MetaImage's True and False), in any case. */
bool parseBool(std::string_view text, bool *out);

/* *out = a * b, a + b; false when the result leaves 0 to MAX_HEADER_SIZE. */
bool checkedMul64(uint64_t a, uint64_t b, uint64_t *out);
bool checkedAdd64(uint64_t a, uint64_t b, uint64_t *out);
/* The bytes of the layout's samples: false when they exceed MAX_HEADER_SIZE. */
bool layoutBytes(const ImageLayout &layout, uint64_t *bytes);

/*
 * The file names of a printf pattern with one %d conversion (flags 0 and
 * -, a width), from first to last by step. False with the reason in *why
 * for another pattern, a step of 0 or one that does not move towards
 * last, or more than MAX_SLICE_FILES names.
 */
bool expandSlicePattern(std::string_view pattern, int64_t first, int64_t last, int64_t step,
	std::vector<std::string> *names, std::string *why);

/* A value as a message shows it: quoted, control bytes escaped, cut after MAX_SHOWN_VALUE. */
std::string shown(std::string_view value);

/* Fill the error record; each returns false, for "return invalid(...)". */
bool headerError(HeaderError *error, HeaderKind kind, std::string_view key, std::string message);
bool missingKey(HeaderError *error, HeaderKind kind, std::string_view key);
/* "invalid KEY "VALUE": RULE" */
bool invalidValue(HeaderError *error, HeaderKind kind, std::string_view key,
	std::string_view value, std::string_view rule);
/* The error of a LineReader status other than LINE and END. */
bool lineError(HeaderError *error, HeaderKind kind, LineReader::Status status, uint64_t offset);

/* "must be an integer from LO to HI" */
std::string integerRule(int64_t lo, int64_t hi);
/* "must be A, B, or C" from a list of words. */
std::string wordsRule(const char *const *words, int count);

} // namespace vexraw

#endif
