#include "read_regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "scratch_directory.h"

namespace {

// An empty result means that nothing was thrown; an exception of another type passes through and
// fails the test.
std::string ErrorOf(const std::string& path, std::size_t max_bytes) {
  try {
    ReadRegularFile(path, max_bytes);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(ReadRegularFile, ReadsAWholeRegularFileUpToItsCap) {
  const ScratchDirectory dir;
  std::ofstream(dir.File("ten")) << "0123456789";
  // The cap is inclusive: ten bytes pass at 10 and fail at 9.
  EXPECT_EQ(ReadRegularFile(dir.File("ten"), 10), "0123456789");
  EXPECT_EQ(ErrorOf(dir.File("ten"), 9), dir.File("ten") + ": larger than 9 bytes");
}

// None of these may block or read without end: a FIFO without a writer,
// an endless device, a directory, a missing file.
TEST(ReadRegularFile, RefusesWhatIsNotARegularFileAtOnce) {
  const ScratchDirectory dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const struct {
    std::string path, error;
  } cases[] = {
      {dir.File("fifo"), dir.File("fifo") + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir.Path(), dir.Path() + ": not a regular file"},
      {dir.File("absent"), dir.File("absent") + ": cannot open: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.path, 1 << 20), c.error);
}

}  // namespace
