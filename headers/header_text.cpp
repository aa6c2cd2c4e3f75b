/*
 * header_text.cpp --
 *
 *	The pieces the header parsers share: reading lines within the bound,
 *	taking values apart, checked sizes, slice patterns and messages.
 */

#include "header_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "header_limits.h"

namespace vexraw {

namespace {

constexpr size_t READ_CHUNK = 4096;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

LineReader::LineReader(ByteSource &source, uint64_t start)
    : source_(source), start_(start), offset_(start), bufferStart_(start) {}

/*
 *----------------------------------------------------------------------
 * LineReader::fill --
 *	Drops the lines already given out and appends the next chunk, never
 *	reading more than one byte past the bound (so that a header that
 *	runs past it is seen to). Returns false at the end of the data, at
 *	the bound or on a read error (failed_ set).
 *----------------------------------------------------------------------
 */
bool LineReader::fill() {
    if (atEnd_ || failed_) {
	return false;
    }
    buffer_.erase(0, static_cast<size_t>(offset_ - bufferStart_));
    bufferStart_ = offset_;
    const uint64_t readAt = bufferStart_ + buffer_.size();
    const uint64_t limit = start_ + MAX_HEADER_BYTES + 1;
    if (readAt >= limit) {
	return false;
    }
    const size_t want = limit - readAt < READ_CHUNK ? static_cast<size_t>(limit - readAt) : READ_CHUNK;
    const size_t old = buffer_.size();
    buffer_.resize(old + want);
    const int64_t got = source_.read(readAt, &buffer_[old], want);
    if (got < 0) {
	buffer_.resize(old);
	failed_ = true;
	return false;
    }
    buffer_.resize(old + static_cast<size_t>(got));
    if (static_cast<size_t>(got) < want) {
	atEnd_ = true;
    }
    return got > 0;
}

/*
 *----------------------------------------------------------------------
 * LineReader::next --
 *	The next line into *line (LINE), END when no bytes are left,
 *	TOO_LONG when the line would end past MAX_HEADER_BYTES from the
 *	start, READ_ERROR when the source fails. Advances offset() past the
 *	line.
 *----------------------------------------------------------------------
 */
LineReader::Status LineReader::next(std::string *line) {
    size_t scanned = 0; /* bytes of the line searched, from offset_ on */
    for (;;) {
	const size_t pos = static_cast<size_t>(offset_ - bufferStart_);
	const size_t nl = buffer_.find('\n', pos + scanned);
	if (nl != std::string::npos) {
	    if (bufferStart_ + nl + 1 - start_ > MAX_HEADER_BYTES) {
		return TOO_LONG;
	    }
	    size_t end = nl;
	    if (end > pos && buffer_[end - 1] == '\r') {
		end--;
	    }
	    line->assign(buffer_, pos, end - pos);
	    offset_ = bufferStart_ + nl + 1;
	    return LINE;
	}
	scanned = buffer_.size() - pos;
	if (bufferStart_ + buffer_.size() - start_ > MAX_HEADER_BYTES) {
	    return TOO_LONG;
	}
	if (!fill()) {
	    if (failed_) {
		return READ_ERROR;
	    }
	    if (bufferStart_ + buffer_.size() - start_ > MAX_HEADER_BYTES) {
		return TOO_LONG;
	    }
	    if (!atEnd_) {
		continue; /* a source that gave nothing without reaching the bound */
	    }
	    const size_t at = static_cast<size_t>(offset_ - bufferStart_);
	    if (at >= buffer_.size()) {
		return END;
	    }
	    size_t end = buffer_.size();
	    if (buffer_[end - 1] == '\r') {
		end--;
	    }
	    line->assign(buffer_, at, end - at);
	    offset_ = bufferStart_ + buffer_.size();
	    return LINE;
	}
    }
}

std::string_view trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) {
	b++;
    }
    while (e > b && isBlank(text[e - 1])) {
	e--;
    }
    return text.substr(b, e - b);
}

/*
 *----------------------------------------------------------------------
 * sameKey --
 *	True when the two keys are one: letters compared without case, a
 *	run of blanks or tabs inside equal to a single blank, blanks around
 *	ignored.
 *----------------------------------------------------------------------
 */
bool sameKey(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
	if (isBlank(a[i]) && isBlank(b[j])) {
	    while (i < a.size() && isBlank(a[i])) {
		i++;
	    }
	    while (j < b.size() && isBlank(b[j])) {
		j++;
	    }
	    continue;
	}
	if (lower(a[i]) != lower(b[j])) {
	    return false;
	}
	i++;
	j++;
    }
    return i == a.size() && j == b.size();
}

std::vector<std::string_view> splitWords(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
	while (i < text.size() && separators.find(text[i]) != std::string_view::npos) {
	    i++;
	}
	const size_t b = i;
	while (i < text.size() && separators.find(text[i]) == std::string_view::npos) {
	    i++;
	}
	if (i > b) {
	    words.push_back(text.substr(b, i - b));
	}
    }
    return words;
}

/*
 *----------------------------------------------------------------------
 * parseInt64 --
 *	Reads the whole trimmed text as a decimal integer with an optional
 *	sign. Returns true with *out when it is one from lo to hi; a number
 *	beyond 64 bits is refused, never wrapped.
 *----------------------------------------------------------------------
 */
bool parseInt64(std::string_view text, int64_t lo, int64_t hi, int64_t *out) {
    text = trim(text);
    if (!text.empty() && text[0] == '+') {
	text.remove_prefix(1);
	if (!text.empty() && text[0] == '-') {
	    return false;
	}
    }
    int64_t v = 0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, 10);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v < lo || v > hi) {
	return false;
    }
    *out = v;
    return true;
}

/*
 *----------------------------------------------------------------------
 * parseNodata --
 *	Reads the whole trimmed text as a no-data value: decimal integers
 *	from -2^63 to 2^64 - 1 exactly (a double holds them only to 2^53),
 *	any other number as parseDouble reads it. Returns true with *out.
 *----------------------------------------------------------------------
 */
bool parseNodata(std::string_view text, NodataValue *out) {
    int64_t v;
    if (parseInt64(text, INT64_MIN, INT64_MAX, &v)) {
	*out = nodataOfSigned(v);
	return true;
    }
    std::string_view digits = trim(text);
    if (!digits.empty() && digits[0] == '+') {
	digits.remove_prefix(1);
    }
    uint64_t u = 0;
    const char *end = digits.data() + digits.size();
    const auto r = std::from_chars(digits.data(), end, u, 10);
    if (!digits.empty() && digits[0] != '-' && r.ec == std::errc() && r.ptr == end) {
	*out = nodataOfUnsigned(u);
	return true;
    }
    double d;
    if (!parseDouble(text, &d)) {
	return false;
    }
    *out = nodataOfDouble(d);
    return true;
}

/*
 *----------------------------------------------------------------------
 * parseDouble --
 *	Reads the whole trimmed text as a number (decimal or exponent form,
 *	an optional sign, nan and inf), as the C locale writes it whatever
 *	the process's locale. Returns true with *out.
 *----------------------------------------------------------------------
 */
bool parseDouble(std::string_view text, double *out) {
    text = trim(text);
    if (!text.empty() && text[0] == '+') {
	text.remove_prefix(1);
	if (!text.empty() && text[0] == '-') {
	    return false;
	}
    }
    double v = 0.0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) {
	return false;
    }
    *out = v;
    return true;
}

bool parseBool(std::string_view text, bool *out) {
    text = trim(text);
    if (sameKey(text, "true") || text == "1") {
	*out = true;
	return true;
    }
    if (sameKey(text, "false") || text == "0") {
	*out = false;
	return true;
    }
    return false;
}

bool checkedMul64(uint64_t a, uint64_t b, uint64_t *out) {
    uint64_t p;
    if (__builtin_mul_overflow(a, b, &p) || p > static_cast<uint64_t>(MAX_HEADER_SIZE)) {
	return false;
    }
    *out = p;
    return true;
}

bool checkedAdd64(uint64_t a, uint64_t b, uint64_t *out) {
    uint64_t s;
    if (__builtin_add_overflow(a, b, &s) || s > static_cast<uint64_t>(MAX_HEADER_SIZE)) {
	return false;
    }
    *out = s;
    return true;
}

/*
 *----------------------------------------------------------------------
 * layoutBytes --
 *	width x height x nchan x sample bytes x depth, with the gaps between
 *	planes, each step checked. Returns false when the sizes are not all
 *	positive or the bytes exceed MAX_HEADER_SIZE.
 *----------------------------------------------------------------------
 */
bool layoutBytes(const ImageLayout &layout, uint64_t *bytes) {
    if (layout.width < 1 || layout.height < 1 || layout.depth < 1 || layout.nchan < 1) {
	return false;
    }
    uint64_t plane, all, gaps;
    return checkedMul64(static_cast<uint64_t>(layout.width), static_cast<uint64_t>(layout.height), &plane)
	    && checkedMul64(plane, static_cast<uint64_t>(layout.nchan), &plane)
	    && checkedMul64(plane, static_cast<uint64_t>(pixelTypeBytes(layout.pixelType)), &plane)
	    && checkedMul64(plane, static_cast<uint64_t>(layout.depth), &all)
	    && checkedMul64(layout.planeGap, static_cast<uint64_t>(layout.depth - 1), &gaps)
	    && checkedAdd64(all, gaps, bytes);
}

/*
 *----------------------------------------------------------------------
 * expandSlicePattern --
 *	Takes the pattern apart into the text before and after its one
 *	conversion (%% standing for %), then writes one name per number.
 *	Results as header_text.h says; *names is left empty on failure.
 *----------------------------------------------------------------------
 */
bool expandSlicePattern(std::string_view pattern, int64_t first, int64_t last, int64_t step,
	std::vector<std::string> *names, std::string *why) {
    names->clear();
    std::string before, after;
    bool seen = false, zero = false, left = false;
    int width = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
	std::string &text = seen ? after : before;
	if (pattern[i] != '%') {
	    text += pattern[i];
	    continue;
	}
	if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
	    text += '%';
	    i++;
	    continue;
	}
	if (seen) {
	    *why = "more than one conversion in the pattern";
	    return false;
	}
	i++;
	for (; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '-'); i++) {
	    (pattern[i] == '0' ? zero : left) = true;
	}
	for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; i++) {
	    width = width * 10 + (pattern[i] - '0');
	    if (width > MAX_PATTERN_WIDTH) {
		*why = "a field width above " + std::to_string(MAX_PATTERN_WIDTH);
		return false;
	    }
	}
	if (i >= pattern.size() || pattern[i] != 'd') {
	    *why = "the pattern's conversion must be %d, with an optional 0 or - and a width";
	    return false;
	}
	seen = true;
    }
    if (!seen) {
	*why = "no %d in the pattern";
	return false;
    }
    if (step == 0) {
	*why = "the step is 0";
	return false;
    }
    const __int128 span = static_cast<__int128>(last) - first;
    if ((span < 0 && step > 0) || (span > 0 && step < 0)) {
	*why = "the step goes away from the last number";
	return false;
    }
    const __int128 count = span / step + 1;
    if (count > MAX_SLICE_FILES) {
	*why = "more than " + std::to_string(MAX_SLICE_FILES) + " files";
	return false;
    }
    for (__int128 k = 0; k < count; k++) {
	const int64_t n = static_cast<int64_t>(first + k * step);
	const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
	std::string digits = std::to_string(magnitude);
	const std::string sign = n < 0 ? "-" : "";
	std::string field;
	const size_t len = sign.size() + digits.size();
	const size_t pad = static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
	if (left) {
	    field = sign + digits + std::string(pad, ' ');
	} else if (zero) {
	    field = sign + std::string(pad, '0') + digits;
	} else {
	    field = std::string(pad, ' ') + sign + digits;
	}
	names->push_back(before + field + after);
    }
    return true;
}

std::string shown(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    const size_t n = value.size() < MAX_SHOWN_VALUE ? value.size() : MAX_SHOWN_VALUE;
    for (size_t i = 0; i < n; i++) {
	const unsigned char c = static_cast<unsigned char>(value[i]);
	if (c < 0x20 || c >= 0x7F) {
	    s += "\\x";
	    s += hex[c >> 4];
	    s += hex[c & 15];
	} else {
	    s += static_cast<char>(c);
	}
    }
    if (n < value.size()) {
	s += "...";
    }
    return s;
}

bool headerError(HeaderError *error, HeaderKind kind, std::string_view key, std::string message) {
    error->kind = kind;
    error->key = std::string(key);
    error->message = std::move(message);
    return false;
}

bool missingKey(HeaderError *error, HeaderKind kind, std::string_view key) {
    return headerError(error, kind, key, "missing required key \"" + std::string(key) + "\"");
}

bool invalidValue(HeaderError *error, HeaderKind kind, std::string_view key,
	std::string_view value, std::string_view rule) {
    return headerError(error, kind, key,
	    "invalid " + std::string(key) + " \"" + shown(trim(value)) + "\": " + std::string(rule));
}

bool lineError(HeaderError *error, HeaderKind kind, LineReader::Status status, uint64_t offset) {
    if (status == LineReader::TOO_LONG) {
	return headerError(error, kind, "header",
		"header longer than " + std::to_string(MAX_HEADER_BYTES) + " bytes");
    }
    return headerError(error, kind, "header",
	    "cannot read the header after byte " + std::to_string(offset));
}

std::string integerRule(int64_t lo, int64_t hi) {
    return "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
}

std::string wordsRule(const char *const *words, int count) {
    std::string s = "must be ";
    for (int i = 0; i < count; i++) {
	if (i > 0) {
	    s += count == 2 ? " or " : i == count - 1 ? ", or " : ", ";
	}
	s += words[i];
    }
    return s;
}

} // namespace vexraw
