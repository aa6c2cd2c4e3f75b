// The dense file of the benchmark of a file larger than memory
// (bench/open_dense.sh): planes of float samples written whole, and the
// page cache of a file emptied, so that a run reads it from the disk.
//
//   vexbench_dense write FILE SIDE PLANES THREADS
//	writes PLANES planes of SIDE x SIDE little-endian floats: a gradient
//	turned by the plane, hashed noise, a wave, and stripes of NaN (rows
//	and columns) and of infinities; written by THREADS threads, with
//	O_DIRECT where the system takes it (the page cache, shared with other
//	work, is left as it was)
//   vexbench_dense evict FILE
//	writes FILE's dirty pages out, then drops its pages from the page
//	cache (POSIX_FADV_DONTNEED); prints the part resident before and after
//   vexbench_dense resident FILE
//	prints the part of FILE in the page cache (mincore)
//
// Every failure ends the program with a message naming the file.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rows one write holds.
constexpr size_t CHUNK_ROWS = 64;

[[noreturn]] void fail(const std::string &what, const std::string &path)
{
    std::fprintf(stderr, "vexbench_dense: %s %s: %s\n", what.c_str(), path.c_str(),
        std::strerror(errno));
    std::exit(1);
}

// ---------------------------------------------------------------------
// sampleAt --
//   The sample at (x, y) of plane k: a gradient over the plane turned by
//   k, a wave, and noise of +-64 hashed from the position; NaN on stripes
//   of 8 rows every 1000 and of 16 columns every 3000, +Inf on a few
//   scattered pixels, so that estimates meet every kind of sample.
// ---------------------------------------------------------------------
float sampleAt(uint32_t x, uint32_t y, uint32_t k, uint32_t side)
{
    if ((y + 131 * k) % 1000 < 8 || (x + 17 * k) % 3000 < 16) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (k * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    if ((h & 0xfffffu) == 7u) {
        return std::numeric_limits<float>::infinity();
    }
    const float s = static_cast<float>(side);
    const float g = (static_cast<float>(x) + static_cast<float>((y + 97 * k) % side)) / s * 500.0f;
    const float wave = 100.0f * std::sin(static_cast<float>(x) * 0.003f + static_cast<float>(k));
    return g + wave + static_cast<float>(h & 127u) - 64.0f;
}

// The samples of rows rows from row first (counted over the whole file)
// into out, little-endian.
void fillRows(float *out, uint64_t first, size_t rows, uint32_t side)
{
    for (size_t j = 0; j < rows; j++) {
        const uint64_t r = first + j;
        const uint32_t k = static_cast<uint32_t>(r / side);
        const uint32_t y = static_cast<uint32_t>(r % side);
        float *row = out + j * side;
        for (uint32_t x = 0; x < side; x++) {
            row[x] = sampleAt(x, y, k, side);
        }
    }
}

int writeFile(const std::string &path, uint32_t side, uint32_t planes, int threads)
{
    const uint64_t rows = static_cast<uint64_t>(side) * planes;
    const size_t rowBytes = static_cast<size_t>(side) * sizeof(float);
    const size_t chunkBytes = CHUNK_ROWS * rowBytes;
    // O_DIRECT wants offsets and lengths of whole pages; the last chunk
    // may be short, so only rows of whole pages go that way.
    const bool direct = rowBytes % 4096 == 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (direct ? O_DIRECT : 0), 0644);
    if (fd < 0 && direct) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (fd < 0) {
        fail("cannot create", path);
    }
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> failure{0};
    auto worker = [&]() {
        void *p = nullptr;
        if (posix_memalign(&p, 4096, chunkBytes) != 0) {
            failed = true;
            failure = ENOMEM;
            return;
        }
        float *buf = static_cast<float *>(p);
        for (;;) {
            const uint64_t first = next.fetch_add(CHUNK_ROWS);
            if (first >= rows || failed) {
                break;
            }
            const size_t n = static_cast<size_t>(rows - first < CHUNK_ROWS ? rows - first : CHUNK_ROWS);
            fillRows(buf, first, n, side);
            const char *from = reinterpret_cast<const char *>(buf);
            size_t left = n * rowBytes;
            off_t at = static_cast<off_t>(first * rowBytes);
            while (left > 0) {
                const ssize_t w = pwrite(fd, from, left, at);
                if (w <= 0) {
                    failure = w < 0 ? errno : ENOSPC;
                    failed = true;
                    break;
                }
                from += w;
                left -= static_cast<size_t>(w);
                at += w;
            }
        }
        std::free(p);
    };
    std::vector<std::thread> team;
    for (int i = 0; i < threads; i++) {
        team.emplace_back(worker);
    }
    for (std::thread &t : team) {
        t.join();
    }
    if (failed) {
        errno = failure;
        fail("cannot write", path);
    }
    if (fdatasync(fd) != 0 || close(fd) != 0) {
        fail("cannot write", path);
    }
    return 0;
}

// The part of the file in the page cache, 0 to 1.
double resident(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fail("cannot open", path);
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t span = uint64_t(1) << 30;
    std::vector<unsigned char> vec(span / page);
    uint64_t in = 0;
    for (uint64_t at = 0; at < size; at += span) {
        const size_t len = static_cast<size_t>(size - at < span ? size - at : span);
        void *m = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(at));
        if (m == MAP_FAILED) {
            fail("cannot map", path);
        }
        if (mincore(m, len, vec.data()) != 0) {
            fail("cannot look at", path);
        }
        for (size_t i = 0; i < (len + page - 1) / page; i++) {
            in += vec[i] & 1u;
        }
        munmap(m, len);
    }
    close(fd);
    const uint64_t pages = (size + page - 1) / page;
    return pages ? static_cast<double>(in) / static_cast<double>(pages) : 0.0;
}

int evict(const std::string &path)
{
    const double before = resident(path);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        fail("cannot open", path);
    }
    if (fdatasync(fd) != 0) {
        fail("cannot write out", path);
    }
    const int rc = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (rc != 0) {
        errno = rc;
        fail("cannot evict", path);
    }
    close(fd);
    std::printf("page cache: %.1f%% of the file before, %.1f%% after\n", before * 100.0,
        resident(path) * 100.0);
    return 0;
}

long positive(const char *s)
{
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (*s == '\0' || *end != '\0' || v <= 0 || v > 1000000) {
        std::fprintf(stderr, "vexbench_dense: \"%s\" is not a positive whole number\n", s);
        std::exit(2);
    }
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 6) {
        return writeFile(argv[2], static_cast<uint32_t>(positive(argv[3])),
            static_cast<uint32_t>(positive(argv[4])), static_cast<int>(positive(argv[5])));
    }
    if (cmd == "evict" && argc == 3) {
        return evict(argv[2]);
    }
    if (cmd == "resident" && argc == 3) {
        std::printf("%.4f\n", resident(argv[2]));
        return 0;
    }
    std::fprintf(stderr, "usage: vexbench_dense write FILE SIDE PLANES THREADS | evict FILE | resident FILE\n");
    return 2;
}
