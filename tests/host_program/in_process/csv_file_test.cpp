#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_program/commands/commands.h"
#include "host_program/history/open/open_history.h"
#include "received_record.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string WriteHistory(const ScratchDirectory& dir, int entries) {
  const std::string path = dir.File("history.db");
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  store->Begin(100);
  const unsigned char record[39] = {0xe9, 0x03};
  for (int i = 0; i < entries; ++i)
    store->AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record, sizeof record));
  store->Commit();
  return path;
}

std::vector<std::string> PartialFiles(const ScratchDirectory& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().filename().string().find(".partial-") != std::string::npos)
      found.push_back(entry.path().string());
  return found;
}

// A CSV file is replaced whole once the read has gone well: a read that
// fails half way (here a database whose later pages are damaged) leaves
// the file that was there, and no part of the new one.
TEST(CsvFileReplacement, AReadThatFailsHalfWayLeavesTheOldFile) {
  ScratchDirectory dir;
  const std::string db = WriteHistory(dir, 20000);
  const std::string csv = dir.File("out.csv");
  WriteWholeFile(csv, "the export of yesterday\n");
  {
    const auto size = fs::file_size(db);
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size / 2));
    const std::string garbage(size - size / 2, '\x55');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  EXPECT_ANY_THROW(loophost::HistoryCommand({"--db", db, "--csv", csv}));
  EXPECT_EQ(ReadWholeFile(csv), "the export of yesterday\n");
  EXPECT_TRUE(PartialFiles(dir).empty());
}

TEST(CsvFileReplacement, AReadThatGoesWellReplacesTheFileWithTheModeOfANewOne) {
  ScratchDirectory dir;
  const std::string db = WriteHistory(dir, 3);
  const std::string csv = dir.File("out.csv");
  WriteWholeFile(csv, "the export of yesterday\n");
  const mode_t mask = umask(022);
  const int code = loophost::HistoryCommand({"--db", db, "--csv", csv});
  umask(mask);
  ASSERT_EQ(code, 0);
  const std::string text = ReadWholeFile(csv);
  EXPECT_EQ(text.rfind("id,data_id,model,", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(fs::status(csv).permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_TRUE(PartialFiles(dir).empty());
  // A directory that takes no file: named as the file itself.
  try {
    loophost::HistoryCommand({"--db", db, "--csv", dir.File("missing/out.csv")});
    ADD_FAILURE() << "wrote into a missing directory";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot open " + dir.File("missing/out.csv") + ": No such file or directory");
  }
}

}  // namespace
