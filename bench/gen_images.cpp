// Writes the benchmark's test images into one folder: RAW files of every
// sample type the benchmark reads and Tk's own PGM and PPM files holding
// the pixels that the RAW reads are expected to show.
//
//   vexbench_gen FOLDER SIZE [NAME...]
//
// (only the named files, when any are named: g8.raw rgb8.raw g16.raw gf.raw
// rgbf.raw gfbu.raw g.pgm rgb.ppm)
//
// Every picture is SIZE x SIZE.  The 8-bit picture b(x, y) is the source of
// truth: the byte files hold b, the short files b * 257 and the float files
// b / 255, so that a read over the measured range (0 and 255 both occur in
// every channel) maps each sample back to b.  The bottom-up float file
// stores the same picture with its rows in reverse order.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------
// sampleAt --
//   The 8-bit value of channel c at pixel (x, y): a diagonal ramp with a
//   little hashed noise, so that neither the picture nor its PNG encoding
//   is trivially uniform.  Pixel (0, 0) is 0 and pixel (1, 0) is 255 in
//   every channel, whatever the size, so the measured range is 0 to 255.
// ---------------------------------------------------------------------
unsigned sampleAt(unsigned x, unsigned y, unsigned c)
{
    if (y == 0 && x < 2) {
        return x == 0 ? 0u : 255u;
    }
    unsigned h = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    unsigned ramp = (x * (c + 1) + y * (3 - c)) >> 3;
    return (ramp + (h & 31u)) & 255u;
}

// ---------------------------------------------------------------------
// Output --
//   One file written row by row through a large stdio buffer; any failure
//   ends the program with a message naming the file.
// ---------------------------------------------------------------------
class Output {
public:
    explicit Output(const std::string &path) : path_(path)
    {
        f_ = std::fopen(path.c_str(), "wb");
        if (f_ == nullptr) {
            fail();
        }
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~Output()
    {
        if (f_ != nullptr && std::fclose(f_) != 0) {
            fail();
        }
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void put(const void *bytes, size_t count)
    {
        if (std::fwrite(bytes, 1, count, f_) != count) {
            fail();
        }
    }
    void text(const std::string &s) { put(s.data(), s.size()); }

private:
    [[noreturn]] void fail()
    {
        std::fprintf(stderr, "vexbench_gen: %s: %s\n", path_.c_str(),
                std::strerror(errno));
        std::exit(1);
    }
    std::string path_;
    std::FILE *f_ = nullptr;
};

// The seven header lines of a RAW file of little-endian samples.
std::string rawHeader(unsigned size, unsigned nchan, const char *scan,
        const char *type)
{
    return "Magic=RAW\nWidth=" + std::to_string(size) + "\nHeight="
            + std::to_string(size) + "\nNumChan=" + std::to_string(nchan)
            + "\nByteOrder=Intel\nScanOrder=" + scan + "\nPixelType=" + type
            + "\n";
}

// Little-endian encoders of one sample into a byte row.
void putShort(unsigned char *p, unsigned b)
{
    unsigned v = b * 257u;
    p[0] = static_cast<unsigned char>(v & 255u);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putFloat(unsigned char *p, unsigned b)
{
    float f = static_cast<float>(b) / 255.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

void putByte(unsigned char *p, unsigned b)
{
    p[0] = static_cast<unsigned char>(b);
}

// ---------------------------------------------------------------------
// writeImage --
//   Writes one picture of nchan channels to path: header text, then every
//   row, each sample encoded with its bytes of encode.  Rows go top-down,
//   or bottom-up when bottomUp is set.
// ---------------------------------------------------------------------
template <void (*encode)(unsigned char *, unsigned), unsigned bytes>
void writeImage(const std::string &path, const std::string &header,
        unsigned size, unsigned nchan, bool bottomUp)
{
    Output out(path);
    out.text(header);
    std::vector<unsigned char> row(size_t(size) * nchan * bytes);
    for (unsigned r = 0; r < size; r++) {
        unsigned y = bottomUp ? size - 1 - r : r;
        unsigned char *p = row.data();
        for (unsigned x = 0; x < size; x++) {
            for (unsigned c = 0; c < nchan; c++, p += bytes) {
                encode(p, sampleAt(x, y, nchan == 1 ? 0 : c));
            }
        }
        out.put(row.data(), row.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vexbench_gen FOLDER SIZE [NAME...]\n");
        return 2;
    }
    std::string dir = argv[1];
    long size = std::strtol(argv[2], nullptr, 10);
    if (size < 2 || size > 32768) {
        std::fprintf(stderr, "vexbench_gen: size must lie in 2..32768\n");
        return 2;
    }
    unsigned n = static_cast<unsigned>(size);
    std::string pnm = std::to_string(n) + " " + std::to_string(n) + "\n255\n";

    // Each picture by its file name; all of them unless some are named.
    struct Picture {
        const char *name;
        void (*write)(const std::string &path, unsigned n, const std::string &pnm);
    };
    const Picture pictures[] = {
        {"g8.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putByte, 1>(p, rawHeader(n, 1, "TopDown", "byte"), n, 1, false); }},
        {"rgb8.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putByte, 1>(p, rawHeader(n, 3, "TopDown", "byte"), n, 3, false); }},
        {"g16.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putShort, 2>(p, rawHeader(n, 1, "TopDown", "short"), n, 1, false); }},
        {"gf.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putFloat, 4>(p, rawHeader(n, 1, "TopDown", "float"), n, 1, false); }},
        {"rgbf.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putFloat, 4>(p, rawHeader(n, 3, "TopDown", "float"), n, 3, false); }},
        {"gfbu.raw", [](const std::string &p, unsigned n, const std::string &) {
            writeImage<putFloat, 4>(p, rawHeader(n, 1, "BottomUp", "float"), n, 1, true); }},
        {"g.pgm", [](const std::string &p, unsigned n, const std::string &pnm) {
            writeImage<putByte, 1>(p, "P5\n" + pnm, n, 1, false); }},
        {"rgb.ppm", [](const std::string &p, unsigned n, const std::string &pnm) {
            writeImage<putByte, 1>(p, "P6\n" + pnm, n, 3, false); }},
    };
    for (const Picture &pic : pictures) {
        bool wanted = argc == 3;
        for (int i = 3; i < argc; i++) {
            wanted = wanted || std::strcmp(argv[i], pic.name) == 0;
        }
        if (wanted) {
            pic.write(dir + "/" + pic.name, n, pnm);
        }
    }
    for (int i = 3; i < argc; i++) {
        bool known = false;
        for (const Picture &pic : pictures) {
            known = known || std::strcmp(argv[i], pic.name) == 0;
        }
        if (!known) {
            std::fprintf(stderr, "vexbench_gen: no picture %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
