/*
 * byte_source.h --
 *
 *	Where a header parser takes its bytes from: n bytes at a 64-bit
 *	offset, and the size when it is known. Over memory for the tests and
 *	the fuzz target, over a file descriptor for files.
 */

#ifndef VEXRAW_BYTE_SOURCE_H
#define VEXRAW_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace vexraw {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    /*
     * Reads up to n bytes at offset into buf. Returns the bytes read,
     * fewer than n only at the end of the data (0 past it), or -1 on a
     * read error.
     */
    virtual int64_t read(uint64_t offset, void *buf, size_t n) = 0;
    /* The size in bytes, or -1 when it is not known. */
    virtual int64_t size() const = 0;
};

/* Bytes in memory, not copied: they must outlive the source. */
class MemorySource : public ByteSource {
  public:
    MemorySource(const void *bytes, size_t n) : bytes_(static_cast<const unsigned char *>(bytes)), n_(n) {}
    int64_t read(uint64_t offset, void *buf, size_t n) override;
    int64_t size() const override { return static_cast<int64_t>(n_); }

  private:
    const unsigned char *bytes_;
    size_t n_;
};

/* An open file descriptor, read with pread; not closed by the source. */
class FileSource : public ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    int64_t read(uint64_t offset, void *buf, size_t n) override;
    int64_t size() const override;

  private:
    int fd_;
};

} // namespace vexraw

#endif
