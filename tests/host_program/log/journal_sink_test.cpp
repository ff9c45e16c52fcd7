#include "host_program/log/journal_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_program/log/stderr_sink.h"
#include "scoped_environment.h"
#include "scratch_directory.h"

namespace {

using loophost::Priority;

TEST(JournalEntry, CarriesTheMessageItsPriorityAndItsFields) {
  const struct {
    Priority priority;
    std::string message;
    loophost::LogFields fields;
    std::vector<std::string> entry;
  } cases[] = {
      {Priority::kInfo,
       "stopped: passes 1",
       {},
       {"MESSAGE=loophost: stopped: passes 1", "PRIORITY=6", "SYSLOG_IDENTIFIER=loophost"}},
      {Priority::kWarning,
       "device 1001 (zelk_loop_t_b) at 10.0.0.1 is failing: timeout",
       {{loophost::kDataIdField, "1001"}, {loophost::kPeerField, "10.0.0.1"}},
       {"MESSAGE=loophost: device 1001 (zelk_loop_t_b) at 10.0.0.1 is failing: timeout", "PRIORITY=4",
        "SYSLOG_IDENTIFIER=loophost", "LOOPHOST_DATA_ID=1001", "LOOPHOST_PEER=10.0.0.1"}},
      {Priority::kError,
       "two\nlines",
       {},
       {"MESSAGE=loophost: two\nlines", "PRIORITY=3", "SYSLOG_IDENTIFIER=loophost"}},
      {Priority::kError,
       "ends its line\n\n",
       {},
       {"MESSAGE=loophost: ends its line", "PRIORITY=3", "SYSLOG_IDENTIFIER=loophost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(loophost::JournalEntry(c.priority, c.message, c.fields), c.entry);
  }
}

// The journal's sink only for the stream $JOURNAL_STREAM names.
TEST(SinkForStream, IsTheJournalsOnlyForItsStream) {
  ScratchDirectory dir;
  const int fd = open(dir.File("stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  const std::string other = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
  const struct {
    const char* value;
    bool journal;
  } cases[] = {{stream.c_str(), true}, {other.c_str(), false}, {"garbage", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const ScopedEnvironment environment({{"JOURNAL_STREAM", c.value}});
    const std::shared_ptr<loophost::LogSink> sink = loophost::SinkForStream(fd);
    EXPECT_EQ(dynamic_cast<loophost::JournalSink*>(sink.get()) != nullptr, c.journal);
    EXPECT_EQ(dynamic_cast<loophost::StderrSink*>(sink.get()) != nullptr, !c.journal);
  }
  close(fd);
}

}  // namespace
