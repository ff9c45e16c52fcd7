#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_program/log/host_message.h"
#include "host_program/log/stderr_sink.h"
#include "recorded_log.h"
#include "scoped_environment.h"
#include "scratch_directory.h"

namespace {

std::string StreamOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// Standard error sent to a file for one test.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace

TEST(HostMessage, OnlyTheStreamJournalStreamNamesIsTheJournal) {
  ScratchDirectory dir;
  const int fd = open(dir.File("stream").c_str(), O_WRONLY | O_CREAT, 0644);
  const int other = open(dir.File("other").c_str(), O_WRONLY | O_CREAT, 0644);
  const std::string stream = StreamOf(fd);
  struct Case {
    const char* value;
    bool journal;
  };
  const std::string other_stream = StreamOf(other);
  const std::string trailing = stream + "x";
  const Case cases[] = {{stream.c_str(), true}, {other_stream.c_str(), false}, {nullptr, false},
                        {"", false}, {"12", false}, {trailing.c_str(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const ScopedEnvironment environment({{"JOURNAL_STREAM", c.value}});
    EXPECT_EQ(loophost::IsJournalStream(fd), c.journal);
    EXPECT_EQ(loophost::PriorityPrefix(fd, loophost::Priority::kWarning), c.journal ? "<4>" : "");
  }
  close(fd);
  close(other);
}

TEST(HostMessage, EveryLineCarriesThePriorityOnlyWhenStandardErrorIsTheJournal) {
  ScratchDirectory dir;
  struct Case {
    bool journal;
    loophost::Priority priority;
    const char* expected;
  };
  const Case cases[] = {
      {true, loophost::Priority::kError, "<3>loophost: bad 7\n<3>(see --help)\n"},
      {true, loophost::Priority::kWarning, "<4>loophost: bad 7\n<4>(see --help)\n"},
      {true, loophost::Priority::kInfo, "<6>loophost: bad 7\n<6>(see --help)\n"},
      {false, loophost::Priority::kError, "loophost: bad 7\n(see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string path = dir.File("stderr");
    {
      const StderrToFile redirected(path);
      const ScopedEnvironment environment({{"JOURNAL_STREAM", c.journal ? StreamOf(STDERR_FILENO).c_str() : nullptr}});
      loophost::Tell(c.priority, "bad %d\n(see --help)", 7);
    }
    EXPECT_EQ(ReadWholeFile(path), c.expected);
  }
}

TEST(HostMessage, AChosenSinkTakesTheTextAndFieldsAndNullBringsStandardErrorBack) {
  ScratchDirectory dir;
  const std::string path = dir.File("stderr");
  const StderrToFile redirected(path);
  {
    const RecordedLog recorded;
    loophost::Tell(loophost::Priority::kWarning, "peer %s silent\nfor %d s", "10.0.0.9:47808", 3);
    loophost::Tell(loophost::Priority::kError,
                   {{loophost::kDataIdField, "1001"}, {loophost::kPeerField, "10.0.0.9:47808"}}, "lost %u",
                   2u);
    loophost::Log(loophost::Priority::kInfo, "as it is: 100%", {{"LOOPHOST_OTHER", ""}});
    const std::vector<RecordedLog::Message> expected = {
        {loophost::Priority::kWarning, "peer 10.0.0.9:47808 silent\nfor 3 s", {}},
        {loophost::Priority::kError, "lost 2", {{"LOOPHOST_DATA_ID", "1001"}, {"LOOPHOST_PEER", "10.0.0.9:47808"}}},
        {loophost::Priority::kInfo, "as it is: 100%", {{"LOOPHOST_OTHER", ""}}},
    };
    EXPECT_EQ(recorded.Messages(), expected);
  }
  loophost::Tell(loophost::Priority::kError, {{loophost::kDataIdField, "7"}}, "back on %s", "stderr");
  std::fflush(stderr);
  EXPECT_EQ(ReadWholeFile(path), "loophost: back on stderr\n");
}
