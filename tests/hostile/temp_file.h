/*
 * temp_file.h --
 *
 *	A temporary file of given bytes for the tests that read files, removed
 *	with the object.
 */

#ifndef VEXRAW_TEMP_FILE_H
#define VEXRAW_TEMP_FILE_H

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

struct TempFile {
    std::string path;
    explicit TempFile(const std::string &bytes) {
	char name[] = "/tmp/vexraw-test-XXXXXX";
	const int fd = mkstemp(name);
	EXPECT_GE(fd, 0);
	path = name;
	EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
	close(fd);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

#endif
