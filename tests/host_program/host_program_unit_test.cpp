/*
 * Tests the host program's parts one at a time: record decoding and report lines, configuration,
 * peer addresses, command-line options, time bounds, CSV rows, capture of stdout and stop signals
 * taken during set-up. Tables of literal inputs are compared with the exact result or part of the
 * message. Others work on state of the whole process, such as TZ, std::cout and pending signals,
 * where the order of steps matters.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include <json/reader.h>

#include "command_line.h"
#include "csv_row.h"
#include "host_config.h"
#include "joining_thread.h"
#include "peer_address.h"
#include "record_decoding.h"
#include "report_line.h"
#include "scratch_directory.h"
#include "set_up_stop_watch.h"
#include "stop_signals.h"
#include "stdout_line_capture.h"
#include "time_bound.h"

namespace {

// A record as the loop device lays it out, built byte by byte.
std::vector<unsigned char> Record(std::uint32_t id, const float (&values)[7],
                                  const unsigned char (&time)[7]) {
  // 4 bytes of id, 28 of seven floats and 7 of time make 39. memcpy keeps the machine's byte
  // order, so the hex checks below, which expect the id's lowest byte first, need a little-endian
  // machine.
  std::vector<unsigned char> bytes(39);
  std::memcpy(bytes.data(), &id, 4);
  std::memcpy(bytes.data() + 4, values, 28);
  std::memcpy(bytes.data() + 32, time, 7);
  return bytes;
}

TEST(RecordDecoding, ReadsIdValuesAndTimeFromTheirOffsets) {
  const float values[7] = {1.5f, -2.0f, 3.25f, 0.0f, 1e-5f, 123.456f, -7.0f};
  const unsigned char time[7] = {0xE8, 0x07, 2, 29, 23, 59, 58};  // 2024 little-endian
  const std::vector<unsigned char> bytes = Record(0x01020304, values, time);
  const auto record = loophost::DecodeRecord(bytes.data(), 39);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, 0x01020304u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(record->values[k], values[k]) << k;
  EXPECT_EQ(record->time, "2024-02-29 23:59:58");

  const unsigned char zero_time[7] = {};
  // Seven zero bytes of time leave the record valid but without a time; one byte short, 38 instead
  // of 39, and there is no record at all.
  EXPECT_FALSE(loophost::DecodeRecord(Record(1, values, zero_time).data(), 39)->time);
  EXPECT_FALSE(loophost::DecodeRecord(bytes.data(), 38));
  EXPECT_EQ(loophost::ToHex(bytes.data(), 5), "0403020100");
}

TEST(ReportLine, IsOneJsonObjectWithDecodedValuesAndTheRawBytes) {
  // JSON has no NaN or infinity, so values 4 and 5 must come out as null.
  const float values[7] = {21.5f, 0.1f, -3.0f, 1e6f, NAN, INFINITY, 7.0f};
  const unsigned char time[7] = {0xEA, 0x07, 12, 1, 8, 5, 0};
  const std::vector<unsigned char> bytes = Record(42, values, time);
  const std::string line = loophost::FormatReportLine(42, 5156, bytes.data(), 39);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  Json::Value report;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  ASSERT_TRUE(reader->parse(line.data(), line.data() + line.size(), &report, &errors)) << line;
  EXPECT_EQ(report["data_id"].asUInt(), 42u);
  EXPECT_EQ(report["data_type_id"].asInt(), 5156);
  EXPECT_EQ(report["time"].asString(), "2026-12-01 08:05:00");
  EXPECT_EQ(report["values"][0].asFloat(), 21.5f);
  EXPECT_EQ(report["values"][1].asFloat(), 0.1f);
  // Parsing the number back would also accept the float widened to double, 0.10000000149011612;
  // the raw text shows that the shortest digits were written.
  EXPECT_NE(line.find("0.1,"), std::string::npos) << "shortest float text: " << line;
  EXPECT_TRUE(report["values"][4].isNull());
  EXPECT_TRUE(report["values"][5].isNull());
  EXPECT_EQ(report["record"].asString(), loophost::ToHex(bytes.data(), 39));

  // Three bytes are no record, so time and values are null, while the ids come from the arguments
  // and the bytes are still shown: 42 is 2a.
  const std::string odd = loophost::FormatReportLine(1, 9, bytes.data(), 3);
  EXPECT_EQ(odd, "{\"data_id\":1,\"data_type_id\":9,\"time\":null,\"values\":null,\"record\":\"2a0000\"}");
}

TEST(HostConfig, ReadsEveryKeyAndFillsDefaults) {
  // ParseHostConfig gets only text and no file path, so relative paths are resolved against the
  // working directory; /opt/b.so is absolute and stays.
  const loophost::HostConfig config = loophost::ParseHostConfig(R"({
    "plugins": ["lib/a.so", "/opt/b.so"],
    "history_db": "h.db",
    "status_file": "s.prom",
    "bacnet": {"timeout_ms": 250, "local_port": 47809, "local_address": "127.0.0.2", "retries": 0},
    "devices": [{"model": "m", "data_id": 4294967295, "peer_address": "127.0.0.1:47808",
                 "settings": {"appSetting": {"b_mode": "5"}, "thresholdSetting": []}}]})");
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(config.plugins, (std::vector<std::string>{here + "/lib/a.so", "/opt/b.so"}));
  EXPECT_EQ(config.history_db, here + "/h.db");
  EXPECT_EQ(config.working_directory, here + "/");
  EXPECT_EQ(config.bacnet.timeout.count(), 250);
  EXPECT_EQ(config.bacnet.local_port, 47809);
  EXPECT_EQ(config.bacnet.local_address, "127.0.0.2");
  EXPECT_EQ(config.bacnet.retries, 0u);
  EXPECT_EQ(config.status_file, here + "/s.prom");
  ASSERT_EQ(config.devices.size(), 1u);
  EXPECT_EQ(config.devices[0].data_id, 4294967295u);
  EXPECT_EQ(config.devices[0].settings["appSetting"]["b_mode"].asString(), "5");
  EXPECT_TRUE(config.devices[0].settings["thresholdSetting"].isArray());

  const loophost::HostConfig minimal = loophost::ParseHostConfig(
      R"({"plugins": ["a.so"], "history_db": "/h.db",
          "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}]})");
  EXPECT_EQ(minimal.bacnet.timeout.count(), 3000);
  EXPECT_EQ(minimal.bacnet.local_port, 0);
  EXPECT_EQ(minimal.bacnet.local_address, "") << "the routed address";
  EXPECT_EQ(minimal.bacnet.retries, 3u);
  EXPECT_EQ(minimal.status_file, "");
  // Settings left out become an empty object, not null.
  EXPECT_TRUE(minimal.devices[0].settings.isObject());
  EXPECT_TRUE(minimal.devices[0].settings.empty());
}

TEST(HostConfig, HostNameIsTheMachinesUnlessGivenAndMustBeAPrintableNameOfAtMost255Bytes) {
  // Left without its closing brace, so that with() can append host_name and close it.
  const std::string base =
      R"({"plugins": ["a.so"], "history_db": "/h.db", "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}])";
  const auto with = [&](const std::string& host_name) { return base + ", \"host_name\": " + host_name + "}"; };
  // One byte is held back from gethostname, so the zero-filled buffer stays terminated even for a
  // name that fills it.
  char machine[256] = {};
  ASSERT_EQ(gethostname(machine, sizeof machine - 1), 0);
  EXPECT_EQ(loophost::ParseHostConfig(base + "}").host_name, machine);
  EXPECT_EQ(loophost::ParseHostConfig(with("\"plant-3 hall B\"")).host_name, "plant-3 hall B");
  // 255 is the last length accepted; the table below adds one more h to make 256.
  const std::string longest(255, 'h');
  EXPECT_EQ(loophost::ParseHostConfig(with("\"" + longest + "\"")).host_name, longest);

  struct Bad {
    std::string json;
    const char* problem;
  };
  const Bad bad[] = {
      {"\"\"", "must not be empty"},
      {"\"" + longest + "h\"", "must be at most 255 bytes"},
      {"\"desk\\t1\"", "must not contain control characters"},
      {"\"desk\\n\"", "must not contain control characters"},
      {"\"desk\\u007f\"", "must not contain control characters"},
      {"7", "must be a string"},
  };
  const ScratchDirectory dir;
  const std::string path = dir.File("host.json");
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.json);
    WriteWholeFile(path, with(c.json));
    try {
      loophost::LoadHostConfig(path);
      ADD_FAILURE() << "accepted";
    } catch (const loophost::ConfigError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": configuration key \"host_name\": " + c.problem);
    }
  }
}

// jsoncpp stops at its nesting limit with an error of its own kind.
TEST(HostConfig, ConfigurationNestedTooDeepIsRefusedNamingTheFile) {
  const ScratchDirectory dir;
  const std::string path = dir.File("deep.json");
  // The 1001 arrays go past jsoncpp's default limit of 1000. The brackets are balanced, so depth
  // is the only thing wrong with the JSON.
  WriteWholeFile(path, "{\"plugins\": " + std::string(1001, '[') + std::string(1001, ']') + "}");
  try {
    loophost::LoadHostConfig(path);
    ADD_FAILURE() << "accepted";
  } catch (const loophost::ConfigError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path + ": configuration is not valid JSON: ", 0), 0u)
        << error.what();
  }
}

TEST(PeerAddress, TakesHostsWithAnOptionalPortAndRefusesTheRest) {
  const char* good[] = {"127.0.0.1:47808", "192.0.2.10", "plc-7.site.example:1", "10.0.0.1:65535"};
  for (const char* text : good) EXPECT_EQ(loophost::PeerAddressProblem(text), std::nullopt) << text;
  struct Bad {
    const char* text;
    const char* problem;
  };
  const Bad bad[] = {
      {"127.0.0.1:0", "with a port from 1 to 65535 (default 47808), not \"127.0.0.1:0\""},
      {"127.0.0.1:65536", "not \"127.0.0.1:65536\""},
      {"127.0.0.1:", "not \"127.0.0.1:\""},
      {":47808", "not \":47808\""},
      {"127.0.0.1:port", "not \"127.0.0.1:port\""},
      {"300.1.2.3:47808", "\"300.1.2.3\" is neither an IPv4 address nor a host name"},
      {"plc 7:47808", "\"plc 7\" is neither"},
      {"plc..site", "\"plc..site\" is neither"},
  };
  for (const Bad& c : bad) {
    const std::optional<std::string> problem = loophost::PeerAddressProblem(c.text);
    ASSERT_TRUE(problem.has_value()) << c.text;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
}

TEST(CommandLine, TakesValuesInBothFormsAndRefusesTheRest) {
  // A spec with a value name, such as FILE, takes a value; an empty one makes a flag, so
  // --verbose=yes is refused.
  const std::vector<loophost::OptionSpec> specs = {{"db", "FILE", ""}, {"verbose", "", ""}};
  const loophost::ParsedOptions options({"--db=a b.db", "--verbose"}, specs);
  EXPECT_EQ(options.Value("db"), "a b.db");
  EXPECT_TRUE(options.Has("verbose"));
  EXPECT_FALSE(options.Has("help"));
  // In the two-word form the next argument is the value, even when it looks like another option.
  EXPECT_EQ(loophost::ParsedOptions({"--db", "--verbose"}, specs).Value("db"), "--verbose");

  const std::vector<std::vector<std::string>> refused = {
      {"db"}, {"--db"}, {"--verbose=yes"}, {"--db", "a", "--db", "b"}, {"--other"}, {"--"}};
  for (const auto& args : refused)
    EXPECT_THROW(loophost::ParsedOptions(args, specs), loophost::UsageError)
        << ::testing::PrintToString(args);
  // Parsing accepts this text; the number is judged only when Integer is called, which refuses
  // trailing letters and, further down, 6 against a maximum of 5.
  const loophost::ParsedOptions numbers({"--db", "12x"}, specs);
  EXPECT_THROW(numbers.Integer("db", 0, 100), loophost::UsageError);
  EXPECT_EQ(loophost::ParsedOptions({"--db", "-3"}, specs).Integer("db", -5, 5), -3);
  EXPECT_THROW(loophost::ParsedOptions({"--db", "6"}, specs).Integer("db", -5, 5), loophost::UsageError);
}

TEST(TimeBound, TakesDatesAndTimesAndRefusesOtherText) {
  struct Case {
    std::string text;
    // Chooses how missing parts are filled: for a start with zeros, for an end with the last
    // second, so 12:30 becomes 12:30:00 or 12:30:59.
    bool end;
    std::string bound;  // empty: refused
  };
  // A time given in full is not changed by end, and a T becomes a space. A field of the wrong
  // width, a value out of range or left-over text refuses the whole bound.
  const Case cases[] = {
      {"2024-05-01", false, "2024-05-01 00:00:00"},
      {"2024-05-01", true, "2024-05-01 23:59:59"},
      {"2024-05-01 12:30:05", true, "2024-05-01 12:30:05"},
      {"2024-5-01", false, ""},
      {"2024-13-01", false, ""},
      {"2024-05-01 24:00:00", false, ""},
      {"2024-05-01T12:30:05", false, "2024-05-01 12:30:05"},
      {"2024-05-01T12:30", false, "2024-05-01 12:30:00"},
      {"2024-05-01 12:30", true, "2024-05-01 12:30:59"},
      {"2024-05-01T12:30:05X", false, ""},
      {"2024-05-01T12:30:05+25:00", false, ""},
      {"2024-05-01T12:3", false, ""},
      {"2024-05-01X12:30:05", false, ""},
      {"' OR 1=1 --", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.bound.empty()) {
      EXPECT_THROW(loophost::ParseTimeBound("from", c.text, c.end), loophost::UsageError);
    } else {
      EXPECT_EQ(loophost::ParseTimeBound("from", c.text, c.end), c.bound);
    }
  }
}

// Zone suffixes turn into local time; TZ is set for the test, so the
// expected local text is fixed.
TEST(TimeBound, TurnsIso8601ZonesIntoLocalTime) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv gave.
  const std::string restore = saved ? saved : "";
  // CET is one hour ahead of UTC; CEST, from the last Sunday in March to the last in October, is
  // two. tzset makes the C library take up the change.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(loophost::ParseTimeBound("from", "2026-12-21T09:31:00Z", false), "2026-12-21 10:31:00");
  // 23:30 at -01:30 is 01:00 UTC on the next day, and summer time adds two hours: 03:00 on 2 July.
  EXPECT_EQ(loophost::ParseTimeBound("from", "2026-07-01T23:30:00-01:30", false),
            "2026-07-02 03:00:00");
  EXPECT_EQ(loophost::ParseTimeBound("to", "2026-12-21T09:31+0100", true), "2026-12-21 09:31:59");
  // TZ belongs to the whole process, so later tests would otherwise see this zone; if it was unset
  // before, it is unset again.
  if (saved) setenv("TZ", restore.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(TimeBound, RefusesARangeThatEndsBeforeItStarts) {
  EXPECT_THROW(loophost::CheckTimeRange("2026-12-21 09:31:01", "2026-12-21 09:31:00"),
               loophost::UsageError);
  // Equal bounds are a valid range of one second, and a missing start cannot lie after an end.
  EXPECT_NO_THROW(loophost::CheckTimeRange("2026-12-21 09:31:00", "2026-12-21 09:31:00"));
  EXPECT_NO_THROW(loophost::CheckTimeRange(std::nullopt, "2000-01-01 00:00:00"));
}

TEST(CsvRow, QuotesOnlyFieldsThatNeedIt) {
  // An empty field and one with a space stay bare. A comma, quote or line break brings quotes
  // around the field, and a quote inside is doubled.
  EXPECT_EQ(loophost::CsvRow({"a", "", "b c"}), "a,,b c");
  EXPECT_EQ(loophost::CsvRow({"x,y", "say \"hi\"", "two\nlines"}),
            "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"");
}

TEST(StdoutLineCapture, KeepsEveryThreadsLinesWholeWhileThreadsWriteInPieces) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  {
    const loophost::StdoutLineCapture capture([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(lines_mutex);
      lines.push_back(line);
    });
    std::vector<JoiningThread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([t] {
        // Each << is a write of its own, so pieces from four threads can mix unless the capture
        // puts them together by thread.
        for (int i = 0; i < 200; ++i) std::cout << "thread " << t << " line " << i << std::endl;
      });
    for (auto& writer : writers) writer.Join();
    // Has no line break, so it is delivered only when the capture ends with the block: 4 times 200
    // lines plus this one make 801. The joins before it put it last.
    std::cout << "unfinished";
  }
  ASSERT_EQ(lines.size(), 801u);
  std::vector<int> next(4, 0);
  for (const std::string& line : lines) {
    if (line == "unfinished") continue;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4) << line;
    EXPECT_EQ(i, next[t]++) << line;
    // sscanf ignores text after the second number, so the whole line is compared too.
    EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i));
  }
  EXPECT_EQ(lines.back(), "unfinished");
}

}  // namespace

namespace {

// A blocked signal stays pending until something takes it, so false after a kill means it was
// taken.
bool Pending(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

}  // namespace

// A SIGHUP taken during the set-up is handed on once: a second Finish (the
// run's next wait after a reload) must not reload again and again.
TEST(SetUpStopWatch, HandsASignalTakenDuringTheSetUpOnOnce) {
  // Blocking must come before the signal, as SIGHUP's default action would end the test program.
  // It also comes before the watch, since new threads inherit the mask of the thread that starts
  // them.
  loophost::BlockStopSignals();
  loophost::SetUpStopWatch watch;
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  // The signal is taken at a moment the test does not control, so it waits up to 10 seconds;
  // calling Finish sooner could miss the case meant here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Pending(SIGHUP) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(Pending(SIGHUP)) << "the watch never took the signal";
  EXPECT_EQ(watch.Finish(), SIGHUP);
  EXPECT_EQ(watch.Finish(), 0);
}
