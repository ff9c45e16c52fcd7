#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "scratch_directory.h"

namespace {

// loophost copied into a directory of its own, where it looks for the
// PostgreSQL module, with what each case puts there; the SQLite history
// needs none of it.
TEST(PostgresModule, AMissingOrBrokenModuleOrLibpqIsToldAndSqliteNeedsNone) {
  struct Case {
    const char* name;
    const char* module;  // "absent", "garbage" or "real"
    bool broken_libpq;   // a libpq.so.5 that cannot be loaded found first
    const char* told;    // after "PostgreSQL history needs DIR/"
    const char* reason;  // the rest of the line holds this
  };
  const std::vector<Case> cases = {
      {"no module", "absent", false, "loophost_postgres.so or ", ": neither is there\n"},
      {"a module that is not a library", "garbage", false,
       "loophost_postgres.so: ", "loophost_postgres.so: "},
      {"a module whose libpq cannot be loaded", "real", true,
       "loophost_postgres.so: ", "lib/libpq.so.5: file too short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    const std::string program = dir.File("loophost");
    std::filesystem::copy_file(LOOPHOST_PATH, program);
    if (std::string(c.module) == "garbage") WriteWholeFile(dir.File("loophost_postgres.so"), "not ELF\n");
    if (std::string(c.module) == "real")
      std::filesystem::copy_file(LOOPHOST_POSTGRES_MODULE_PATH, dir.File("loophost_postgres.so"));
    std::vector<std::string> runner;
    if (c.broken_libpq) {
      std::filesystem::create_directory(dir.File("lib"));
      WriteWholeFile(dir.File("lib/libpq.so.5"), "");
      runner = {"/usr/bin/env", "LD_LIBRARY_PATH=" + dir.File("lib")};
    }
    const std::string told = "PostgreSQL history needs " + dir.File(c.told);

    LoophostProcess history(program, {"history", "--db", "postgresql:///history?host=/nowhere"},
                            dir.File("history"), runner);
    EXPECT_EQ(history.Wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(history.Stderr().find(told), std::string::npos) << history.Stderr();
    EXPECT_NE(history.Stderr().find(c.reason, told.size()), std::string::npos) << history.Stderr();

    Json::Value config = LoopConfig(dir, 9, 1001);
    config["history_db"] = "postgresql:///history?host=/nowhere";
    LoophostProcess run(program, {"run", "--config", WriteConfig(dir, config), "--seconds", "5"},
                        dir.File("run"), runner);
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(run.Stderr().find("configuration key \"history_db\": " + told), std::string::npos)
        << run.Stderr();

    loophost::OpenHistoryForWriting(dir.File("history.db"), "h").reset();
    LoophostProcess sqlite(program, {"history", "--db", dir.File("history.db")}, dir.File("sqlite"), runner);
    EXPECT_EQ(sqlite.Wait(std::chrono::seconds(30)), 0) << sqlite.Stderr();
    EXPECT_NE(sqlite.Stdout().find("(0 entries)"), std::string::npos) << sqlite.Stdout();
  }
}

}  // namespace
