#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "loop_test_setup.h"
#include "loophost_process.h"
#include "received_record.h"

namespace {

// A database that already holds an entry, as a user's would.
std::string ExistingDatabase(const ScratchDirectory& dir) {
  const std::string db = dir.File("history.db");
  const unsigned char record[39] = {1, 2, 3};
  loophost::OpenHistoryForWriting(db, "desk")
      ->AddHistory(ReceivedRecord(7, "earlier", record, sizeof record));
  return db;
}

// One row of the configuration table. The change function puts a fault into an otherwise good
// configuration; it gets the scratch directory for faults that need a path.
struct Refusal {
  const char* name;
  std::function<void(Json::Value&, const ScratchDirectory&)> change;
  const char* error;
};

void ExpectRefused(const std::string& name, const std::string& error, const std::string& config_path,
                   const ScratchDirectory& dir, const std::string& db) {
  SCOPED_TRACE(name);
  const std::string before = ReadWholeFile(db);
  const LoophostResult run = RunLoophost({"run", "--config", config_path, "--seconds", "1"}, dir.File("run"));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadWholeFile(db), before);
  EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
}

TEST(LoophostRefusal, BadConfigurationsNameTheKeyAndLeaveTheDatabaseAlone) {
  const ScratchDirectory dir;
  const std::string db = ExistingDatabase(dir);
  const Refusal refusals[] = {
      {"unknown top key", [](Json::Value& c, auto&) { c["colour"] = "red"; },
       "configuration key \"colour\": unknown key"},
      {"unknown device key", [](Json::Value& c, auto&) { c["devices"][0]["speed"] = 3; },
       "configuration key \"devices[0].speed\": unknown key"},
      {"unknown bacnet key", [](Json::Value& c, auto&) { c["bacnet"]["attempts"] = 3; },
       "configuration key \"bacnet.attempts\": unknown key"},
      {"retries out of range", [](Json::Value& c, auto&) { c["bacnet"]["retries"] = 11; },
       "configuration key \"bacnet.retries\": must be an integer from 0 to 10"},
      {"data id as text", [](Json::Value& c, auto&) { c["devices"][0]["data_id"] = "12"; },
       "configuration key \"devices[0].data_id\": must be an integer from 0 to 4294967295"},
      {"negative data id", [](Json::Value& c, auto&) { c["devices"][0]["data_id"] = -1; },
       "configuration key \"devices[0].data_id\": must be an integer"},
      {"timeout as real", [](Json::Value& c, auto&) { c["bacnet"]["timeout_ms"] = 0.5; },
       "configuration key \"bacnet.timeout_ms\": must be an integer from 1 to 600000"},
      {"port out of range", [](Json::Value& c, auto&) { c["bacnet"]["local_port"] = 70000; },
       "configuration key \"bacnet.local_port\": must be an integer from 0 to 65535"},
      {"plugins not a list", [](Json::Value& c, auto&) { c["plugins"] = ZELK_PLUGIN_PATH; },
       "configuration key \"plugins\": must be a non-empty array"},
      {"plugin path a number", [](Json::Value& c, auto&) { c["plugins"][0] = 5; },
       "configuration key \"plugins[0]\": must be a string"},
      {"empty host name", [](Json::Value& c, auto&) { c["host_name"] = ""; },
       "configuration key \"host_name\": must not be empty"},
      {"no history database", [](Json::Value& c, auto&) { c.removeMember("history_db"); },
       "configuration key \"history_db\": missing"},
      {"no devices", [](Json::Value& c, auto&) { c["devices"] = Json::Value(Json::arrayValue); },
       "configuration key \"devices\": must be a non-empty array"},
      {"device without peer", [](Json::Value& c, auto&) { c["devices"][0].removeMember("peer_address"); },
       "configuration key \"devices[0].peer_address\": missing"},
      {"peer port 0", [](Json::Value& c, auto&) { c["devices"][0]["peer_address"] = "127.0.0.1:0"; },
       "configuration key \"devices[0].peer_address\": must be \"host\" or \"host:port\" with a port "
       "from 1 to 65535 (default 47808), not \"127.0.0.1:0\""},
      {"settings not an object", [](Json::Value& c, auto&) { c["devices"][0]["settings"] = "{}"; },
       "configuration key \"devices[0].settings\": must be an object"},
      {"same data id twice", [](Json::Value& c, auto&) { c["devices"].append(c["devices"][0]); },
       "configuration key \"devices[1].data_id\": data id 4242 is used by an earlier device"},
      {"fixed port for two devices",
       [](Json::Value& c, auto&) {
         c["bacnet"]["local_port"] = 47808;
         c["devices"].append(c["devices"][0]);
         c["devices"][1]["data_id"] = 4243;
       },
       "configuration key \"bacnet.local_port\": a fixed local port serves one device only"},
      {"model nobody provides", [](Json::Value& c, auto&) { c["devices"][0]["model"] = "zelk_pump"; },
       "configuration key \"devices[0].model\": no loaded plug-in provides model \"zelk_pump\" "
       "(loaded models: zelk_loop_t_b)"},
      {"working directory missing",
       [](Json::Value& c, const ScratchDirectory& d) { c["working_directory"] = d.File("nowhere"); },
       "/nowhere: cannot enter: No such file or directory"},
  };
  for (const Refusal& refusal : refusals) {
    Json::Value config = LoopConfig(dir, 47808);
    refusal.change(config, dir);
    ExpectRefused(refusal.name, refusal.error, WriteConfig(dir, config), dir, db);
  }
}

TEST(LoophostRefusal, UnreadableConfigurationFilesAreRefused) {
  const ScratchDirectory dir;
  const std::string db = ExistingDatabase(dir);
  // The cases are text and not Json::Value, because a Json::Value cannot hold a broken document or
  // the same key twice.
  struct TextCase {
    const char* name;
    const char* text;
    const char* error;
  };
  const TextCase cases[] = {
      {"not JSON", "{\"plugins\": [", "configuration is not valid JSON"},
      {"trailing text", "{} {}", "configuration is not valid JSON"},
      {"duplicate key", "{\"plugins\": [], \"plugins\": []}", "configuration is not valid JSON"},
      {"an array", "[]", "configuration must be a JSON object"},
  };
  for (const TextCase& c : cases) {
    const std::string path = dir.File("config.json");
    WriteWholeFile(path, c.text);
    ExpectRefused(c.name, c.error, path, dir, db);
  }
  // absent.json is never written, so this reaches the failure to read the file, which is told
  // apart from a failure to parse it.
  ExpectRefused("no such file", "cannot read configuration file", dir.File("absent.json"), dir, db);
}

TEST(LoophostRefusal, PluginFilesThatCannotServeAreRefusedNamingTheFile) {
  const ScratchDirectory dir;
  const std::string db = ExistingDatabase(dir);
  const std::string text_file = dir.File("notes.so");
  WriteWholeFile(text_file, "not a shared library\n");
  const std::string same_model = dir.File("zelk_loop_t_b_copy.so");
  std::filesystem::copy_file(ZELK_PLUGIN_PATH, same_model);
  // Nobody writes it: loading it would wait for ever.
  const std::string fifo = dir.File("fifo.so");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct PluginCase {
    std::string path;
    std::string error;
  };
  const PluginCase cases[] = {
      {dir.File("absent.so"), "plug-in " + dir.File("absent.so") + ": cannot load: "},
      {text_file, "plug-in " + text_file + ": cannot load: "},
      {fifo, "plug-in " + fifo + ": cannot load: not a regular file"},
      {BAD_PLUGIN_NO_ENTRY, std::string("plug-in ") + BAD_PLUGIN_NO_ENTRY + ": has no get_providers"},
      {BAD_PLUGIN_NO_PROVIDER,
       std::string("plug-in ") + BAD_PLUGIN_NO_PROVIDER + ": returned no device provider"},
      {BAD_PLUGIN_THROWS, std::string("plug-in ") + BAD_PLUGIN_THROWS + ": get_providers failed: no licence"},
      {same_model, "plug-in " + same_model + ": provides model \"zelk_loop_t_b\", which plug-in " +
                       ZELK_PLUGIN_PATH + " provides too"},
  };
  for (const PluginCase& c : cases) {
    Json::Value config = LoopConfig(dir, 47808);
    config["plugins"].append(c.path);  // after the good one: each file is checked
    ExpectRefused(c.path, c.error, WriteConfig(dir, config), dir, db);
  }
}

TEST(LoophostCommandLine, UsageErrorsExitWithTwoAndHelpWithZero) {
  const ScratchDirectory dir;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string text;  // in standard output for 0, standard error otherwise
  };
  const Case cases[] = {
      {{}, 2, "usage: loophost <command>"},
      {{"--help"}, 0, "usage: loophost <command>"},
      {{"serve"}, 2, "unknown command \"serve\""},
      {{"run"}, 2, "run needs --config FILE"},
      {{"run", "--config"}, 2, "option --config needs a value"},
      {{"run", "--config", "x", "--colour", "red"}, 2, "unknown option --colour"},
      // A command's usage error points at that command's own help.
      {{"run", "--colour"}, 2, "(loophost run --help tells its options)"},
      {{"history", "--db"}, 2, "(loophost history --help tells its options)"},
      {{"serve"}, 2, "(loophost --help tells the commands)"},
      {{"--version"}, 0, "loophost " ZELK_VERSION "\n"},
      {{"-h"}, 0, "usage: loophost <command>"},
      {{"demo", "-h"}, 0, "usage: loophost demo"},
      {{"run", "--config", "x", "--seconds", "soon"}, 2, "option --seconds needs an integer"},
      {{"history"}, 2, "history needs --db FILE"},
      {{"alarms", "--db", "x", "--from", "yesterday"}, 2, "option --from needs \"YYYY-MM-DD\""},
      // A day the calendar does not have, with a zone or without, is no roll into March.
      {{"history", "--db", "x", "--from", "2026-02-30 10:00"},
       2,
       "loophost: option --from: \"2026-02-30 10:00\" names a day or time that does not exist\n"},
      {{"alarms", "--db", "x", "--to", "2026-02-30 10:00+01:00"},
       2,
       "loophost: option --to: \"2026-02-30 10:00+01:00\" names a day or time that does not exist\n"},
      // A demo always ends, within a day, so its files stay bounded.
      {{"demo", "--seconds", "0"}, 2, "option --seconds needs an integer from 1 to 86400, not \"0\""},
      {{"demo", "--seconds", "86401"}, 2, "option --seconds needs an integer from 1 to 86400, not \"86401\""},
      {{"run", "--help"}, 0, "usage: loophost run --config FILE"},
      {{"demo", "--help"}, 0, "usage: loophost demo"},
      {{"history", "--help"}, 0, "usage: loophost history --db FILE"},
      {{"alarms", "--help"}, 0, "usage: loophost alarms --db FILE"},
      {{"history", "--db", "/nonexistent/history.db"}, 1, "no history database at /nonexistent/history.db"},
      {{"history", "--db", "x", "--from", "2026-12-21T09:31:00", "--to", "2026-12-21 09:30"},
       2,
       // The times as the reader's local time, its zone's offset after them.
       "the range ends before it starts: --from 2026-12-21 09:31:00"},
      {{"alarms", "--db", "x", "--csv", "-", "--json"}, 2, "give --csv or --json, not both"},
      {{"alarms", "--db", "x", "--raw"}, 2, "unknown option --raw"},
      {{"history", "--db", "x", "--last", "0"}, 2, "option --last needs an integer from 1"},
      {{"report", "--db", "x"}, 2, "report needs --db FILE and --html FILE"},
      {{"report", "--db", "x", "--html", "y", "--from", "2026-12-22", "--to", "2026-12-21"},
       2,
       "the range ends before it starts"},
      {{"report", "--help"}, 0, "usage: loophost report --db FILE --html FILE"},
      {{"report", "--db", "/nonexistent/history.db", "--html", "y"},
       1,
       "no history database at /nonexistent/history.db"},
      // A search through a BBMD, as discover and probe take it.
      {{"discover", "--ttl", "30"}, 2, "--ttl goes with --bbmd"},
      {{"probe", "device:5", "--ttl", "30"}, 2, "--ttl goes with --bbmd"},
      {{"probe", "device:5", "--bbmd", "127.0.0.1:47808", "--ttl", "5"},
       2,
       "option --ttl needs an integer from 10"},
      {{"probe", "127.0.0.1:47808", "--bbmd", "127.0.0.1:47808"},
       2,
       "--bbmd goes with a device:INSTANCE peer"},
      {{"probe", "device:5", "--bbmd", "127.0.0.1:47808", "--port", "47809"}, 2, "--bbmd names its own port"},
      {{"probe", "127.0.0.1:47808", "--to", "127.0.0.1:47808"}, 2, "--to goes with a device:INSTANCE peer"},
      {{"probe", "device:5", "--to", "127.0.0.1:47808", "--bbmd", "127.0.0.1:47808"},
       2,
       "--to and --bbmd exclude each other"},
      {{"probe", "device:5", "--to", "127.0.0.1:47808", "--port", "47809"}, 2, "--to names its own port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const LoophostResult result = RunLoophost(c.args, dir.File("cli"));
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE((c.exit_code == 0 ? result.out : result.err).find(c.text), std::string::npos)
        << result.out << result.err;
  }
}

}  // namespace
