#include "replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string ErrorOf(const std::string& path, const std::string& text) {
  try {
    ReplaceFile(path, text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Names a careless writer would use beside OUT, planted as symlinks to a
// file that must stay as it is.
TEST(ReplaceFile, FollowsNoSymlinkPlantedBesideTheTarget) {
  const ScratchDirectory dir;
  const std::string out = dir.File("out");
  std::ofstream(dir.File("victim")) << "victim";
  // ReplaceFile runs in this process, so getpid() here gives the same number that a temporary name
  // built from the process id would carry.
  for (const std::string& name : {out + ".tmp", out + ".tmp" + std::to_string(getpid())})
    fs::create_symlink(dir.File("victim"), name);
  std::ofstream(out) << "old";

  ReplaceFile(out, "new");
  EXPECT_EQ(ReadWholeFile(out), "new");
  EXPECT_EQ(ReadWholeFile(dir.File("victim")), "victim");
  // symlink_status looks at the path itself; status would follow a link and report its target as a
  // regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
  // Nothing left behind but the planted links, the victim and the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 4);
}

TEST(ReplaceFile, ReplacesTheTargetOfASymlinkTheOperatorMadeAndKeepsTheLink) {
  const ScratchDirectory dir;
  std::ofstream(dir.File("real")) << "old";
  fs::create_symlink(dir.File("real"), dir.File("link"));
  ReplaceFile(dir.File("link"), "new");
  EXPECT_TRUE(fs::is_symlink(dir.File("link")));
  EXPECT_EQ(ReadWholeFile(dir.File("real")), "new");
  fs::create_symlink(dir.File("nothing"), dir.File("to-nothing"));
  EXPECT_EQ(ErrorOf(dir.File("to-nothing"), "x"),
            "cannot write " + dir.File("to-nothing") + ": a symbolic link to nothing");
  EXPECT_FALSE(fs::exists(dir.File("nothing")));
}

// A FIFO at the target (as /dev/stdout may be) is written, not replaced.
TEST(ReplaceFile, WritesAFifoInPlaceAndRefusesOneWithoutAReaderAtOnce) {
  const ScratchDirectory dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(fifo, "x"), "cannot write " + fifo + ": a FIFO that nobody reads");

  // A plain open for reading would wait for a writer, which this single thread could never supply;
  // O_NONBLOCK returns at once.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ReplaceFile(fifo, "through the pipe");
  char buffer[64] = {};
  // One byte less than the buffer keeps a terminating zero for EXPECT_STREQ; the text is 16 bytes
  // long.
  EXPECT_EQ(read(reader, buffer, sizeof buffer - 1), 16);
  EXPECT_STREQ(buffer, "through the pipe");
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// As /dev/stdout names a pipe: a link to /proc/self/fd/N, whose target is
// no path.
TEST(ReplaceFile, WritesThroughALinkToAPipeInPlace) {
  const ScratchDirectory dir;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[1]), dir.File("out"));
  ReplaceFile(dir.File("out"), "into the pipe");
  // With the write end closed, the read below meets the end of the stream instead of blocking if
  // nothing was written.
  close(pipe_fds[1]);
  char buffer[64] = {};
  EXPECT_EQ(read(pipe_fds[0], buffer, sizeof buffer - 1), 13);
  EXPECT_STREQ(buffer, "into the pipe");
  close(pipe_fds[0]);
  EXPECT_TRUE(fs::is_symlink(dir.File("out")));
}

TEST(ReplaceFile, NamesTheFileAndTheReasonWhenItCannotWrite) {
  const ScratchDirectory dir;
  EXPECT_EQ(ErrorOf(dir.File("no/such/dir/out"), "x"),
            "cannot write " + dir.File("no/such/dir/out") + ": No such file or directory");
  EXPECT_EQ(ErrorOf(dir.Path(), "x"), "cannot write " + dir.Path() + ": Is a directory");
  // Opening /dev/full succeeds and writing to it fails with ENOSPC, so this case covers an error
  // that comes after the open.
  EXPECT_EQ(ErrorOf("/dev/full", "x"), "cannot write /dev/full: No space left on device");
}

}  // namespace
