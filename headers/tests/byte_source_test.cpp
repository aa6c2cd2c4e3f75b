// The byte sources: memory and a file read with pread.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../byte_source.h"

using namespace vexraw;

namespace {

// A read that crosses the end is cut short and one at or past it returns 0, not an error. The
// largest offset checks that offset plus length does not wrap round.
TEST(MemorySource, ReadsWithinItsBytesAndNothingPastThem) {
    const std::string bytes = "0123456789";
    MemorySource source(bytes.data(), bytes.size());
    char buf[8] = {};
    EXPECT_EQ(source.size(), 10);
    EXPECT_EQ(source.read(3, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(source.read(8, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(source.read(10, buf, 8), 0);
    EXPECT_EQ(source.read(UINT64_MAX, buf, 8), 0);
}

TEST(FileSource, ReadsAtOffsetsAndKnowsTheSizeOfARegularFileOnly) {
    char name[] = "/tmp/vexraw_byte_sourceXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string bytes(5000, 'a');
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 5000);
    // The file is 'a' except for bytes 4096 to 4098, so the read from 4095 must give "aXYZa".
    ASSERT_EQ(pwrite(fd, "XYZ", 3, 4096), 3);
    FileSource source(fd);
    char buf[16] = {};
    EXPECT_EQ(source.size(), 5000);
    EXPECT_EQ(source.read(4095, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "aXYZa");
    EXPECT_EQ(source.read(4998, buf, 16), 2);
    EXPECT_EQ(source.read(6000, buf, 16), 0);
    // One more than a signed 64-bit file offset can hold; expected to read as past the end.
    EXPECT_EQ(source.read(uint64_t(INT64_MAX) + 1, buf, 16), 0);
    // The test closes the descriptor itself, then uses the same source to see the failure.
    close(fd);
    unlink(name);
    // A closed descriptor: a read error, no size.
    EXPECT_EQ(source.read(0, buf, 4), -1);
    EXPECT_EQ(source.size(), -1);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    FileSource piped(pipeFds[0]);
    // A pipe has no size to report.
    EXPECT_EQ(piped.size(), -1);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
