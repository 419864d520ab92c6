// The file layer under the log and the pictures: only regular files are
// logs, and they are opened without waiting on what the name leads to; the
// file written beside a target follows nothing planted there; a full disk
// is told as one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "log/log_file.h"
#include "tests/log/log_test_support.h"

using namespace plot_test;

namespace {

// GoogleTest builds this object anew for each test, so each test has a TempDir of its own, and dir
// lives until that test has ended.
class LogFileLayer : public ::testing::Test {
 protected:
  TempDir dir;
};

// What each open says of a name that is no log, and that it says so at once.
void ExpectRefused(const std::string& path, const std::string& says) {
  // A refusal has three parts: the empty handle, the flag that says the name is no file, and the
  // text.
  Failure why;
  bool notAFile = false;
  EXPECT_EQ(OpenAppendFile(path, why, &notAFile), NoFile) << path;
  EXPECT_TRUE(notAFile) << path;
  EXPECT_EQ(FailureText(why), says) << path;
  // Cleared between the two opens, or the second could pass on the text and the flag that the
  // first one left.
  why = {};
  notAFile = false;
  EXPECT_EQ(OpenLogToRead(path.c_str(), why, &notAFile), nullptr) << path;
  EXPECT_TRUE(notAFile) << path;
  EXPECT_EQ(FailureText(why), says) << path;
}

#ifndef _WIN32

// Nothing here sets a time limit: an open that waits on one of these names shows as a test that
// hangs, not as one that fails.
TEST_F(LogFileLayer, WhatIsNoRegularFileIsRefusedWithoutWaitingOnIt) {
  const std::string fifo = dir.Path("fifo.csv"), folder = dir.Path("folder.csv"), socket = dir.Path("socket.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  // Binding a Unix socket is what makes its name in the folder. No listen is needed, since only
  // the kind of the name matters here.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because copy writes no terminating zero: the last one comes from address being
  // zeroed above, and needs one byte left over.
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  socket.copy(address.sun_path, socket.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      // A FIFO without a writer: an open that waited would never return.
      {fifo, "it is a FIFO, not a log file"},
      // A device that reads for ever.
      {"/dev/zero", "it is a character device, not a log file"},
      {folder, "it is a folder, not a log file"},
      {socket, "it is a socket, not a log file"},
  };
  for (const auto& c : cases) ExpectRefused(c.path, c.says);
  ::close(listener);
}

TEST_F(LogFileLayer, ARegularLogIsReadAndWrittenWithoutNonBlocking) {
  const std::string path = dir.Path("log.csv");
  Failure why;
  // Starts as true, so that the check below proves a successful open clears the flag and does not
  // merely leave it alone.
  bool notAFile = true;
  const FileHandle log = OpenAppendFile(path, why, &notAFile);
  ASSERT_NE(log, NoFile) << FailureText(why);
  EXPECT_FALSE(notAFile);
  // F_GETFL gives the flags of the open descriptor itself. However the open avoids waiting, the
  // handle it gives back must be a blocking one, so that reads and writes on it wait as usual.
  EXPECT_EQ(fcntl(static_cast<int>(log), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(AppendToFile(log, "a row\n", why)) << FailureText(why);
  CloseFile(log);
  const StdioFile read(OpenLogToRead(path.c_str(), why, &notAFile));
  ASSERT_TRUE(read) << FailureText(why);
  EXPECT_FALSE(notAFile);
  EXPECT_EQ(fcntl(fileno(read.get()), F_GETFL) & O_NONBLOCK, 0);
  // Zeroed and longer than the six bytes expected, so text ends in a zero for the string
  // comparison, and a read of more than six would show.
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, read.get()), 6u);
  EXPECT_STREQ(text, "a row\n");
}

TEST_F(LogFileLayer, AFullDiskIsToldAsOne) {
  // /dev/full fails every write with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Failure why;
  // A value that no correct call leaves here: the 0 checked below can only have been stored by
  // AppendToFile.
  std::size_t written = 99;
  EXPECT_FALSE(AppendToFile(full, "2026-12-21T00:00:00Z,100000\n", why, &written));
  EXPECT_EQ(FailureText(why), "the disk is full");
  EXPECT_EQ(written, 0u);
  ::close(full);
}

TEST_F(LogFileLayer, TheFileBesideFollowsNoLinkPlantedAtTheNamesOnceUsed) {
  // Each planted link leads to victim, so a write through one of them would change its text, which
  // is read again at the end.
  const std::string target = dir.Path("out.svg"), victim = dir.File("victim", "precious\n");
  // The names the file beside used to have, or might be guessed to have.
  std::set<std::string> planted;
  for (const std::string& name : {target + ".part-" + std::to_string(getpid()), target + ".part", target + ".new",
                                  target + ".tmp", target + "~"}) {
    std::filesystem::create_symlink(victim, name);
    planted.insert(name);
  }
  std::set<std::string> names;
  // The files made are left in place, so each round meets the names of the rounds before it as
  // well as the planted ones.
  for (int i = 0; i < 20; ++i) {
    std::string part;
    Failure why;
    StdioFile file(CreateFileBeside(target.c_str(), part, why));
    ASSERT_TRUE(file) << FailureText(why);
    EXPECT_EQ(planted.count(part), 0u) << part;
    // insert gives false in second when the name is already in the set, which is how a repeated
    // name is caught.
    EXPECT_TRUE(names.insert(part).second) << "the same name twice: " << part;
    EXPECT_EQ(std::filesystem::path(part).parent_path(), std::filesystem::path(target).parent_path());
    // rfind from position 0 can match only at the very start, so this tests a prefix: the target's
    // whole path, then ".part-".
    EXPECT_EQ(part.rfind(target + ".part-", 0), 0u) << part;
    std::fputs("picture\n", file.get());
    // Closes the stream, which flushes it. Before that the text may still be in the stdio buffer,
    // and ReadFile would not find it.
    file.reset();
    // symlink_status looks at the name itself. A plain status would follow a link to victim and
    // call it regular too.
    EXPECT_EQ(std::filesystem::symlink_status(part).type(), std::filesystem::file_type::regular) << part;
    EXPECT_EQ(ReadFile(part), "picture\n");
  }
  EXPECT_EQ(ReadFile(victim), "precious\n");
}

TEST_F(LogFileLayer, TheFileBesideTakesTheModeTheUmaskGives) {
  // The expected mode is 0666 without the bits of the umask: 0666 with 027 taken away is 0640.
  // With 0222 the file comes out as 0444, yet the stream must still open, since the mode does not
  // bind the descriptor that created the file.
  const struct { mode_t umask, mode; } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {0222, 0444}};
  // The umask belongs to the whole process and can be read only by setting it, so the old one is
  // kept here and put back after the loop.
  const mode_t before = umask(022);
  for (const auto& c : cases) {
    umask(c.umask);
    std::string part;
    Failure why;
    StdioFile file(CreateFileBeside(dir.Path("out.svg").c_str(), part, why));
    ASSERT_TRUE(file) << FailureText(why);
    struct stat info {};
    ASSERT_EQ(fstat(fileno(file.get()), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with set-user-ID,
    // set-group-ID and sticky, so a stray one of those fails as well.
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << "umask " << c.umask;
  }
  umask(before);
}

TEST_F(LogFileLayer, WhatIsWrittenInPlaceAndWhatIsReplaced) {
  const std::string fifo = dir.Path("picture.svg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Pipes and devices are written in place, while a regular file or a name not there yet is
  // replaced. The three names for standard output must give true wherever it leads when the tests
  // run, be it a terminal, a pipe or a file.
  const struct {
    std::string path;
    bool inPlace;
  } cases[] = {
      {fifo, true},
      {"/dev/null", true},
      {"/dev/full", true},
      {"/dev/stdout", true},
      {"/dev/fd/1", true},
      {"/proc/self/fd/1", true},
      {dir.File("plot.svg", "old picture"), false},
      {dir.Path("absent.svg"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(WrittenInPlace(c.path.c_str()), c.inPlace) << c.path;
}

#else

// The Windows half has no FIFO or socket to try, so a device name and a folder stand for what is
// refused.
TEST_F(LogFileLayer, WhatIsNoFileOnADiskIsRefused) {
  const std::string folder = dir.Path("folder.csv");
  std::filesystem::create_directory(PathFromUtf8(folder));
  ExpectRefused("NUL", "it is a device, not a log file");
  ExpectRefused(folder, "it is a folder, not a log file");
}

TEST_F(LogFileLayer, ARegularLogIsReadAndWritten) {
  const std::string path = dir.Path("log.csv");
  Failure why;
  bool notAFile = true;
  const FileHandle log = OpenAppendFile(path, why, &notAFile);
  ASSERT_NE(log, NoFile) << FailureText(why);
  EXPECT_FALSE(notAFile);
  ASSERT_TRUE(AppendToFile(log, "a row\n", why)) << FailureText(why);
  CloseFile(log);
  const StdioFile read(OpenLogToRead(path.c_str(), why, &notAFile));
  ASSERT_TRUE(read) << FailureText(why);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, read.get()), 6u);
  EXPECT_STREQ(text, "a row\n");
}

TEST_F(LogFileLayer, TheFileBesideIsMadeAfreshUnderANameNotUsedBefore) {
  const std::string target = dir.Path("out.svg");
  // The process id makes this a name that could be guessed. The file must be neither chosen nor
  // overwritten, and the last check reads it again.
  const std::string old = dir.File("out.svg.part-" + std::to_string(GetCurrentProcessId()), "precious\n");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string part;
    Failure why;
    StdioFile file(CreateFileBeside(target.c_str(), part, why));
    ASSERT_TRUE(file) << FailureText(why);
    EXPECT_NE(part, old);
    EXPECT_TRUE(names.insert(part).second) << "the same name twice: " << part;
    EXPECT_EQ(part.rfind(target + ".part-", 0), 0u) << part;
    std::fputs("picture\n", file.get());
    file.reset();
    EXPECT_EQ(ReadFile(part), "picture\n");
  }
  EXPECT_EQ(ReadFile(old), "precious\n");
}

TEST_F(LogFileLayer, WhatIsWrittenInPlaceAndWhatIsReplaced) {
  // Device names count in either case and behind a folder, as in "nul" and "C:\somewhere\CON".
  // "null.svg" only begins like one and is an ordinary file, so comparing the first three letters
  // would not do.
  const struct {
    std::string path;
    bool inPlace;
  } cases[] = {
      {"NUL", true},
      {"nul", true},
      {"C:\\somewhere\\CON", true},
      {"\\\\.\\pipe\\picture", true},
      {dir.File("plot.svg", "old picture"), false},
      {dir.Path("absent.svg"), false},
      {dir.Path("null.svg"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(WrittenInPlace(c.path.c_str()), c.inPlace) << c.path;
}

#endif

// Needs no full device, only the error code, so it runs on both platforms and holds the text to
// the one AppendToFile gives above.
TEST_F(LogFileLayer, AFullDiskIsToldAsOneWhateverWrites) { EXPECT_EQ(WriteErrorText(ENOSPC), "the disk is full"); }

}  // namespace
