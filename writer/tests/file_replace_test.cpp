/*
 * file_replace_test.cpp --
 *
 *	BeginFileReplace and FinishFileReplace on real files in a scratch
 *	directory: which writes replace the target and which go in place (told
 *	apart by the target's inode), the modes, owners and links kept, and the
 *	failures that must leave an existing file and the directory as they
 *	were: a failed write, a refused rename (through the rename seam), a
 *	failing close, a file this process may not write.
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../tests/seam/seam.h"
#include "../file_replace.h"

namespace fs = std::filesystem;
using vexraw::BeginFileReplace;
using vexraw::FileReplace;
using vexraw::FinishFileReplace;

namespace {

/* A scratch directory of its own per test, removed with everything in it. */
struct Scratch {
    std::string dir;
    Scratch() {
	char name[] = "/tmp/vexraw-replace-XXXXXX";
	if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
	dir = name;
    }
    ~Scratch() {
	std::error_code ec;
	fs::remove_all(dir, ec);
    }
    std::string operator/(const std::string &name) const { return dir + "/" + name; }
    /* The names in the directory (or a subdirectory). */
    std::set<std::string> names(const std::string &sub = "") const {
	std::set<std::string> out;
	for (const auto &e : fs::directory_iterator(sub.empty() ? dir : dir + "/" + sub)) {
	    out.insert(e.path().filename().string());
	}
	return out;
    }
};

void put(const std::string &path, const std::string &bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct stat statOf(const std::string &path) {
    struct stat st;
    memset(&st, 0, sizeof(st));
    lstat(path.c_str(), &st);
    return st;
}

/*
 * One write of bytes to fileName the way ChnWrite does it; written is what
 * the writer is taken to have returned.
 */
int writeFile(seam::Fixture &fx, const std::string &fileName, const std::string &bytes,
	int written = TCL_OK) {
    FileReplace file;
    if (BeginFileReplace(fx.interp, fileName.c_str(), &file) != TCL_OK) {
	return TCL_ERROR;
    }
    if (Tcl_Write(file.chan, bytes.data(), (int)bytes.size()) != (int)bytes.size()) {
	ADD_FAILURE() << "Tcl_Write";
    }
    return FinishFileReplace(fx.interp, fileName.c_str(), &file, written);
}

/* A rename that is refused, for as long as one lives. */
struct RefusedRename {
    static int calls;
    static int refuse(const char *, const char *) {
	calls++;
	errno = EACCES;
	return -1;
    }
    int (*saved)(const char *, const char *);
    RefusedRename() : saved(vexraw::replaceRenameProc) {
	calls = 0;
	vexraw::replaceRenameProc = refuse;
    }
    ~RefusedRename() { vexraw::replaceRenameProc = saved; }
};
int RefusedRename::calls = 0;

/*
 * Makes path refuse what this process asks of it even as root: the
 * immutable flag when the system grants it, else (for another user) no
 * write permission. Undone when it goes; ok() is false when neither works.
 */
struct Refusing {
    std::string path;
    bool immutable = false, denied = false;
    mode_t mode = 0;
    explicit Refusing(const std::string &p) : path(p) {
	if (geteuid() != 0) {
	    mode = statOf(path).st_mode & 07777;
	    denied = chmod(path.c_str(), mode & ~0222) == 0;
	    return;
	}
	immutable = setFlags(FS_IMMUTABLE_FL);
    }
    ~Refusing() {
	if (immutable) setFlags(0);
	if (denied) chmod(path.c_str(), mode);
    }
    bool ok() const { return immutable || denied; }
    bool setFlags(int flags) {
	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
	if (fd < 0) return false;
	int old = 0;
	bool done = ioctl(fd, FS_IOC_GETFLAGS, &old) == 0;
	old = (old & ~FS_IMMUTABLE_FL) | flags;
	done = done && ioctl(fd, FS_IOC_SETFLAGS, &old) == 0;
	close(fd);
	return done;
    }
};

/*
 *----------------------------------------------------------------------
 * Successful writes: replaced, or in place where a new file cannot
 * stand for the target.
 *----------------------------------------------------------------------
 */

/* An existing file is replaced by a new inode with its permission bits. */
TEST(FileReplace, replacesKeepingMode) {
    for (mode_t mode : {0600, 0640, 0755, 0604}) {
	SCOPED_TRACE(mode);
	Scratch s;
	seam::Fixture fx;
	std::string f = s / "scan.raw";
	put(f, "old bytes", mode);
	ino_t before = statOf(f).st_ino;

	ASSERT_EQ(writeFile(fx, f, "new"), TCL_OK) << fx.result();
	EXPECT_EQ(contents(f), "new");
	EXPECT_NE(statOf(f).st_ino, before);
	EXPECT_EQ(statOf(f).st_mode & 07777, mode);
	EXPECT_EQ(s.names(), std::set<std::string>{"scan.raw"});
	EXPECT_EQ(fx.result(), "");
    }
}

/* A new file has 0644 less the umask, as a file opened in place had. */
TEST(FileReplace, newFileModeFollowsUmask) {
    for (mode_t mask : {022, 077, 002, 0}) {
	SCOPED_TRACE(mask);
	Scratch s;
	seam::Fixture fx;
	mode_t saved = umask(mask);
	int code = writeFile(fx, s / "new.raw", "new");
	umask(saved);
	ASSERT_EQ(code, TCL_OK) << fx.result();
	EXPECT_EQ(statOf(s / "new.raw").st_mode & 07777, 0644 & ~mask);
	EXPECT_EQ(s.names(), std::set<std::string>{"new.raw"});
    }
}

/* Root replacing another user's file keeps its owner, group and set-ID bits. */
TEST(FileReplace, keepsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    Scratch s;
    seam::Fixture fx;
    std::string f = s / "theirs.raw";
    put(f, "old");
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(f.c_str(), 02750), 0);
    ASSERT_EQ(writeFile(fx, f, "new"), TCL_OK) << fx.result();
    struct stat st = statOf(f);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    EXPECT_EQ(contents(f), "new");
}

/*
 * A user who may write a file of someone else's could not give a new file
 * back to its owner: the write goes in place, and the owner stays.
 */
TEST(FileReplace, ownerThatCannotBeKeptMeansInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Scratch s;
    seam::Fixture fx;
    ASSERT_EQ(chmod(s.dir.c_str(), 0777), 0);
    std::string f = s / "shared.raw";
    put(f, "old", 0666);
    ino_t before = statOf(f).st_ino;
    ASSERT_EQ(setegid(65534), 0);
    ASSERT_EQ(seteuid(65534), 0);
    int code = writeFile(fx, f, "new");
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    ASSERT_EQ(code, TCL_OK) << fx.result();
    EXPECT_EQ(statOf(f).st_ino, before);
    EXPECT_EQ(statOf(f).st_uid, 0u);
    EXPECT_EQ(contents(f), "new");
    EXPECT_EQ(s.names(), std::set<std::string>{"shared.raw"});
}

/*
 * A write through a symbolic link replaces the file the link names (through
 * a chain, relative or absolute, even one not there yet); the links stay.
 */
TEST(FileReplace, writesThroughLinks) {
    Scratch s;
    fs::create_directory(s / "data");
    fs::create_directory(s / "links");
    put(s / "data/scan.raw", "old", 0600);
    fs::create_symlink("../data/scan.raw", s / "links/rel.raw");
    fs::create_symlink(s / "links/rel.raw", s / "abs.raw");
    fs::create_symlink("data/later.raw", s / "dangling.raw");
    seam::Fixture fx;

    ASSERT_EQ(writeFile(fx, s / "abs.raw", "through two"), TCL_OK) << fx.result();
    EXPECT_EQ(contents(s / "data/scan.raw"), "through two");
    EXPECT_EQ(statOf(s / "data/scan.raw").st_mode & 07777, 0600u);
    EXPECT_EQ(fs::read_symlink(s / "abs.raw"), s / "links/rel.raw");
    EXPECT_EQ(fs::read_symlink(s / "links/rel.raw"), "../data/scan.raw");

    ASSERT_EQ(writeFile(fx, s / "dangling.raw", "made"), TCL_OK) << fx.result();
    EXPECT_EQ(contents(s / "data/later.raw"), "made");
    EXPECT_TRUE(fs::is_symlink(s / "dangling.raw"));

    fs::create_symlink("loop-b.raw", s / "loop-a.raw");
    fs::create_symlink("loop-a.raw", s / "loop-b.raw");
    EXPECT_EQ(writeFile(fx, s / "loop-a.raw", "lost"), TCL_ERROR);
    EXPECT_EQ(fx.result(), "couldn't open \"" + s / "loop-a.raw"
	    + "\": too many levels of symbolic links");

    EXPECT_EQ(s.names("data"), (std::set<std::string>{"scan.raw", "later.raw"}));
    EXPECT_EQ(s.names("links"), std::set<std::string>{"rel.raw"});
    EXPECT_EQ(s.names(), (std::set<std::string>{"data", "links", "abs.raw", "dangling.raw",
	"loop-a.raw", "loop-b.raw"}));
}

/* A name as long as the system allows still gets a new file beside it. */
TEST(FileReplace, longName) {
    Scratch s;
    seam::Fixture fx;
    std::string name(255, 'n');
    put(s / name, "old");
    ino_t before = statOf(s / name).st_ino;
    ASSERT_EQ(writeFile(fx, s / name, "new"), TCL_OK) << fx.result();
    EXPECT_NE(statOf(s / name).st_ino, before);
    EXPECT_EQ(contents(s / name), "new");
    EXPECT_EQ(s.names(), std::set<std::string>{name});
}

/* Targets that a new file cannot stand for are written in place. */
TEST(FileReplace, inPlace) {
    {
	SCOPED_TRACE("a second hard link keeps seeing the file");
	Scratch s;
	seam::Fixture fx;
	put(s / "a.raw", "old");
	fs::create_hard_link(s / "a.raw", s / "b.raw");
	ino_t before = statOf(s / "a.raw").st_ino;
	ASSERT_EQ(writeFile(fx, s / "a.raw", "new"), TCL_OK) << fx.result();
	EXPECT_EQ(statOf(s / "a.raw").st_ino, before);
	EXPECT_EQ(contents(s / "b.raw"), "new");
	EXPECT_EQ(s.names(), (std::set<std::string>{"a.raw", "b.raw"}));
    }
    {
	SCOPED_TRACE("a device is never replaced");
	seam::Fixture fx;
	struct stat before = statOf("/dev/null");
	ASSERT_TRUE(S_ISCHR(before.st_mode));
	ASSERT_EQ(writeFile(fx, "/dev/null", "new"), TCL_OK) << fx.result();
	EXPECT_TRUE(S_ISCHR(statOf("/dev/null").st_mode));
	EXPECT_EQ(statOf("/dev/null").st_ino, before.st_ino);
    }
    {
	SCOPED_TRACE("a directory where no file can be made");
	Scratch s;
	seam::Fixture fx;
	fs::create_directory(s / "shut");
	put(s / "shut/scan.raw", "old");
	ino_t before = statOf(s / "shut/scan.raw").st_ino;
	Refusing shut(s / "shut");
	if (!shut.ok()) GTEST_SKIP() << "no way to shut a directory here";
	ASSERT_EQ(writeFile(fx, s / "shut/scan.raw", "new"), TCL_OK) << fx.result();
	EXPECT_EQ(statOf(s / "shut/scan.raw").st_ino, before);
	EXPECT_EQ(contents(s / "shut/scan.raw"), "new");
	EXPECT_EQ(s.names("shut"), std::set<std::string>{"scan.raw"});
    }
}

/*
 *----------------------------------------------------------------------
 * Failures: the target as it was, no new file left, the reason given.
 *----------------------------------------------------------------------
 */

/* A failed write removes the new file and leaves the writer's message. */
TEST(FileReplace, failedWrite) {
    for (bool existing : {true, false}) {
	SCOPED_TRACE(existing ? "existing file" : "new file");
	Scratch s;
	seam::Fixture fx;
	if (existing) put(s / "scan.raw", "old");
	Tcl_AppendResult(fx.interp, "writer's message", (char *)nullptr);
	EXPECT_EQ(writeFile(fx, s / "scan.raw", "new", TCL_ERROR), TCL_ERROR);
	EXPECT_EQ(fx.result(), "writer's message");
	if (existing) {
	    EXPECT_EQ(contents(s / "scan.raw"), "old");
	    EXPECT_EQ(s.names(), std::set<std::string>{"scan.raw"});
	} else {
	    EXPECT_TRUE(s.names().empty());
	}
    }
}

/* A refused rename: the file as it was, the new one gone, the reason. */
TEST(FileReplace, refusedRename) {
    for (bool existing : {true, false}) {
	SCOPED_TRACE(existing ? "existing file" : "new file");
	Scratch s;
	seam::Fixture fx;
	std::string f = s / "scan.raw";
	if (existing) put(f, "old", 0600);
	RefusedRename refused;
	EXPECT_EQ(writeFile(fx, f, "new"), TCL_ERROR);
	EXPECT_EQ(refused.calls, 1);
	EXPECT_EQ(fx.result(), "error writing \"" + f + "\": permission denied");
	EXPECT_EQ(fx.errorCode(), "POSIX EACCES {permission denied}");
	if (existing) {
	    EXPECT_EQ(contents(f), "old");
	    EXPECT_EQ(statOf(f).st_mode & 07777, 0600u);
	    EXPECT_EQ(s.names(), std::set<std::string>{"scan.raw"});
	} else {
	    EXPECT_TRUE(s.names().empty());
	}
    }
}

/*
 * A file this process may not write is not replaced behind its back: the
 * write goes in place and fails as opening it fails, the file unchanged.
 */
TEST(FileReplace, unwritableFileIsNotReplaced) {
    Scratch s;
    seam::Fixture fx;
    std::string f = s / "locked.raw";
    put(f, "old");
    Refusing locked(f);
    if (!locked.ok()) GTEST_SKIP() << "no way to lock a file here";
    EXPECT_EQ(writeFile(fx, f, "new"), TCL_ERROR);
    std::string reason = Tcl_ErrnoMsg(locked.immutable ? EPERM : EACCES);
    EXPECT_EQ(fx.result(), "couldn't open \"" + f + "\": " + reason);
    EXPECT_EQ(contents(f), "old");
    EXPECT_EQ(s.names(), std::set<std::string>{"locked.raw"});
}

/*
 * An output channel whose close fails with a given errno, as a file whose
 * last buffer finds the disk full.
 */
struct FailingClose {
    static int err;
    static int close(ClientData, Tcl_Interp *) { return err; }
    static int input(ClientData, char *, int, int *errorCodePtr) {
	*errorCodePtr = EINVAL;
	return -1;
    }
    static int output(ClientData, const char *, int toWrite, int *) { return toWrite; }
    static void watch(ClientData, int) {}
    static Tcl_Channel make() {
	static Tcl_ChannelType type = {"vexfailclose", TCL_CHANNEL_VERSION_5, close, input,
	    output, nullptr, nullptr, nullptr, watch, nullptr, nullptr, nullptr, nullptr,
	    nullptr, nullptr, nullptr, nullptr};
	return Tcl_CreateChannel(&type, "vexfailclose", nullptr, TCL_WRITABLE);
    }
};
int FailingClose::err = 0;

/* The close's own errno reaches the message, for an in-place write too. */
TEST(FileReplace, failedClose) {
    for (int err : {ENOSPC, EDQUOT, EIO}) {
	SCOPED_TRACE(err);
	seam::Fixture fx;
	FailingClose::err = err;
	FileReplace file;
	file.chan = FailingClose::make();
	Tcl_Write(file.chan, "abc", 3);
	EXPECT_EQ(FinishFileReplace(fx.interp, "out.raw", &file, TCL_OK), TCL_ERROR);
	Tcl_SetErrno(err);
	std::string reason = Tcl_ErrnoMsg(err);
	EXPECT_EQ(fx.result(), "error writing \"out.raw\": " + reason);
	EXPECT_EQ(fx.errorCode(),
		std::string("POSIX ") + Tcl_ErrnoId() + " {" + reason + "}");
	EXPECT_EQ(file.chan, nullptr);
    }
}

} // namespace
