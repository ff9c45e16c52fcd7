#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <json/reader.h>

#include "host_program/config/host_config.h"
#include "bacnet/client/peer_address.h"
#include "scratch_directory.h"

// The first text sets the bacnet keys, the status file and the settings to values other than their
// defaults, so a key that was ignored would show. The second leaves them out and shows the
// defaults.
TEST(HostConfig, ReadsEveryKeyAndFillsDefaults) {
  // 4294967295 is the largest unsigned 32-bit number; reading data_id through a signed int would
  // lose it.
  const loophost::HostConfig config = loophost::ParseHostConfig(R"({
    "plugins": ["lib/a.so", "/opt/b.so"],
    "history_db": "h.db",
    "status_file": "s.prom",
    "bacnet": {"timeout_ms": 250, "local_port": 47809, "local_address": "127.0.0.2", "retries": 0},
    "devices": [{"model": "m", "data_id": 4294967295, "peer_address": "127.0.0.1:47808",
                 "settings": {"appSetting": {"b_mode": "5"}, "thresholdSetting": []}}]})");
  // This text came from no file, so relative paths are resolved against the current directory:
  // "lib/a.so" becomes here + "/lib/a.so", while the absolute "/opt/b.so" stays as it is.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(config.plugins, (std::vector<std::string>{here + "/lib/a.so", "/opt/b.so"}));
  EXPECT_EQ(config.history_db, here + "/h.db");
  EXPECT_EQ(config.working_directory, here + "/");
  EXPECT_EQ(config.bacnet.timeout.count(), 250);
  EXPECT_EQ(config.bacnet.local_port, 47809);
  EXPECT_EQ(config.bacnet.local_address, "127.0.0.2");
  // Zero is a value of its own and must not be taken for an absent key, whose default below is 3.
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
  // empty() is true for a JSON null too, so isObject() is what shows that absent settings become
  // an empty object.
  EXPECT_TRUE(minimal.devices[0].settings.isObject());
  EXPECT_TRUE(minimal.devices[0].settings.empty());
}

TEST(HostConfig, HostNameIsTheMachinesUnlessGivenAndMustBeAPrintableNameOfAtMost255Bytes) {
  // The text stops before its closing brace, so that with() can append one more key; base + "}" is
  // the same configuration without that key.
  const std::string base =
      R"({"plugins": ["a.so"], "history_db": "/h.db", "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}])";
  const auto with = [&](const std::string& host_name) { return base + ", \"host_name\": " + host_name + "}"; };
  char machine[256] = {};
  // The buffer starts zeroed and the call is told of one byte less, so the name ends in a zero
  // byte even if it fills the rest.
  ASSERT_EQ(gethostname(machine, sizeof machine - 1), 0);
  EXPECT_EQ(loophost::ParseHostConfig(base + "}").host_name, machine);
  EXPECT_EQ(loophost::ParseHostConfig(with("\"plant-3 hall B\"")).host_name, "plant-3 hall B");
  // 255 bytes is the longest accepted name; the table below adds one more "h" to reach the refused
  // 256.
  const std::string longest(255, 'h');
  EXPECT_EQ(loophost::ParseHostConfig(with("\"" + longest + "\"")).host_name, longest);

  struct Bad {
    std::string json;
    const char* problem;
  };
  // The doubled backslash leaves the escape to the JSON reader: it sees \t and makes a tab of it,
  // so the check has to look at the decoded value and not at the text of the file. DEL (0x7f)
  // counts as a control character like tab and newline.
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
      // The whole message is compared: the path, then the key, then the problem.
      EXPECT_EQ(std::string(error.what()), path + ": configuration key \"host_name\": " + c.problem);
    }
  }
}

// history_keep_raw, history_keep_summaries and
// history_keep_minute_summaries take the same periods; without them raw
// entries are kept and summaries for 10 years, minute ones as long as the
// others, never longer.
TEST(HostConfig, HistoryKeepKeysArePeriodsWithTheirUnitWithTheirDefaultsWithout) {
  const std::string base =
      R"({"plugins": ["a.so"], "history_db": "/h.db", "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}])";
  EXPECT_FALSE(loophost::ParseHostConfig(base + "}").history_keep_raw);
  EXPECT_EQ(loophost::ParseHostConfig(base + "}").history_keep_summaries, 10 * 365 * 86400LL);
  EXPECT_EQ(loophost::ParseHostConfig(base + "}").history_keep_minute_summaries, 10 * 365 * 86400LL);
  EXPECT_EQ(loophost::ParseHostConfig(base + R"(, "history_keep_summaries": "2y"})").history_keep_minute_summaries,
            2 * 365 * 86400LL);
  const struct {
    std::string keys;
    std::string refusal;  // empty: taken
  } longer[] = {
      {R"("history_keep_minute_summaries": "11y")", "\"10y\" by default"},
      {R"("history_keep_summaries": "13w", "history_keep_minute_summaries": "91d")", ""},
      {R"("history_keep_summaries": "90d", "history_keep_minute_summaries": "91d")", "\"90d\""},
  };
  for (const auto& c : longer) {
    SCOPED_TRACE(c.keys);
    try {
      const loophost::HostConfig config = loophost::ParseHostConfig(base + ", " + c.keys + "}");
      EXPECT_EQ(c.refusal, "") << "accepted";
      EXPECT_EQ(config.history_keep_minute_summaries, 91 * 86400LL);
    } catch (const loophost::ConfigError& error) {
      EXPECT_EQ(std::string(error.what()),
                "configuration key \"history_keep_minute_summaries\": must not be longer than "
                "history_keep_summaries (" + c.refusal + ")");
    }
  }
  struct Case {
    std::string json;
    std::int64_t seconds;  // 0: refused
  };
  const Case cases[] = {
      {"\"30d\"", 30 * 86400},      {"\"90s\"", 90},       {"\"15m\"", 900},
      {"\"12h\"", 12 * 3600},       {"\"2w\"", 14 * 86400}, {"\"10y\"", 10 * 365 * 86400LL},
      {"\"1000y\"", 1000 * 365 * 86400LL},
      {"\"1001y\"", 0},             {"\"0d\"", 0},          {"\"30\"", 0},
      {"\"d\"", 0},                 {"\"30 d\"", 0},        {"\"-3d\"", 0},
      {"\"30D\"", 0},               {"\"99999999999999999d\"", 0}, {"30", 0},
  };
  for (const std::string key : {"history_keep_raw", "history_keep_summaries", "history_keep_minute_summaries"}) {
    const bool minutes = key == "history_keep_minute_summaries";
    // The minutes' within the longest keeping of the others.
    const std::string keys = base + (minutes ? R"(, "history_keep_summaries": "1000y")" : "");
    const auto with = [&](const std::string& keep) { return keys + ", \"" + key + "\": " + keep + "}"; };
    const auto kept = [&](const loophost::HostConfig& config) -> std::optional<std::int64_t> {
      if (minutes) return config.history_keep_minute_summaries;
      return key == "history_keep_raw" ? config.history_keep_raw : config.history_keep_summaries;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(key + " " + c.json);
      if (c.seconds > 0) {
        EXPECT_EQ(kept(loophost::ParseHostConfig(with(c.json))), c.seconds);
        continue;
      }
      try {
        loophost::ParseHostConfig(with(c.json));
        ADD_FAILURE() << "accepted";
      } catch (const loophost::ConfigError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("configuration key \"" + key + "\": must be ", 0), 0u)
            << error.what();
      }
    }
  }
}

// jsoncpp stops at its nesting limit with an error of its own kind.
TEST(HostConfig, ConfigurationNestedTooDeepIsRefusedNamingTheFile) {
  const ScratchDirectory dir;
  const std::string path = dir.File("deep.json");
  // With the outer object this makes 1002 levels, past jsoncpp's default limit of 1000. There
  // jsoncpp throws instead of returning a parse error, so the loader must turn that into a
  // ConfigError, or it would pass the catch below.
  WriteWholeFile(path, "{\"plugins\": " + std::string(1001, '[') + std::string(1001, ']') + "}");
  try {
    loophost::LoadHostConfig(path);
    ADD_FAILURE() << "accepted";
  } catch (const loophost::ConfigError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path + ": configuration is not valid JSON: ", 0), 0u)
        << error.what();
  }
}

// Read like the plug-in's dictionary: none of these may block or read
// without end, also on a reload.
TEST(HostConfig, ConfigurationThatIsNotARegularFileOfBoundedSizeIsRefusedAtOnce) {
  const ScratchDirectory dir;
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.File("fifo.json").c_str(), 0600), 0);
  const std::string large = dir.File("large.json");
  WriteWholeFile(large, "");
  // Grows the empty file to one byte over the limit without writing any data; truncate needs the
  // file to exist, hence the empty write before it.
  ASSERT_EQ(truncate(large.c_str(), loophost::kMaxHostConfigBytes + 1), 0);
  const struct {
    std::string path, error;
  } cases[] = {
      {dir.File("fifo.json"), dir.File("fifo.json") + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {dir.Path(), dir.Path() + ": not a regular file"},
      {large, large + ": larger than " + std::to_string(loophost::kMaxHostConfigBytes) + " bytes"},
  };
  for (const auto& c : cases) {
    try {
      loophost::LoadHostConfig(c.path);
      ADD_FAILURE() << c.path << " accepted";
    } catch (const loophost::ConfigError& error) {
      EXPECT_EQ(error.what(), "cannot read configuration file " + c.error);
    }
  }
}

TEST(PeerAddress, TakesHostsWithAnOptionalPortAndRefusesTheRest) {
  const char* good[] = {"127.0.0.1:47808", "192.0.2.10", "plc-7.site.example:1", "10.0.0.1:65535"};
  for (const char* text : good) EXPECT_EQ(bacnet::PeerAddressProblem(text), std::nullopt) << text;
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
    const std::optional<std::string> problem = bacnet::PeerAddressProblem(c.text);
    ASSERT_TRUE(problem.has_value()) << c.text;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
}

// 4194303 is 2^22 - 1, the largest instance number BACnet has room for, and 0 is valid too. The
// first three texts show the accepted forms, the table after them the refused ones.
TEST(HostConfig, DevicesBoundByInstanceAndHowTheyAreFound) {
  const std::string head = R"({"plugins": ["a.so"], "history_db": "/h.db", )";
  const loophost::HostConfig bound = loophost::ParseHostConfig(
      head + R"("bacnet": {"who_is_to": ["127.0.0.1:47901", "localhost"], "rediscover_after": 5},
                "devices": [{"model": "m", "data_id": 1, "peer_address": "device:4194303"}]})");
  // The address is kept as written; the instance is not split off into the configuration.
  EXPECT_EQ(bound.devices[0].peer_address, "device:4194303");
  EXPECT_EQ(bound.binding.who_is_to, (std::vector<std::string>{"127.0.0.1:47901", "localhost"}));
  EXPECT_EQ(bound.binding.rediscover_after, 5u);
  const loophost::HostConfig defaults = loophost::ParseHostConfig(
      head + R"("devices": [{"model": "m", "data_id": 1, "peer_address": "device:0"}]})");
  EXPECT_TRUE(defaults.binding.who_is_to.empty()) << "the interface's broadcast";
  EXPECT_EQ(defaults.binding.rediscover_after, 3u);
  EXPECT_EQ(defaults.binding.bbmd, "") << "none";
  EXPECT_EQ(defaults.binding.bbmd_ttl_s, 60u);
  // A time to live of 2 s is the lowest accepted value; 1 is refused in the table below.
  const loophost::HostConfig foreign = loophost::ParseHostConfig(
      head + R"("bacnet": {"bbmd": "10.0.0.9:47808", "bbmd_ttl_s": 2},
                "devices": [{"model": "m", "data_id": 1, "peer_address": "device:7"}]})");
  EXPECT_EQ(foreign.binding.bbmd, "10.0.0.9:47808");
  EXPECT_EQ(foreign.binding.bbmd_ttl_s, 2u);

  struct Bad {
    const char* bacnet;
    const char* peer;
    const char* message;
  };
  // An empty who_is_to is refused although an absent one is fine, so the broadcast is chosen by
  // leaving the key out. bbmd_ttl_s without bbmd is refused even at 60, its default, so what
  // counts is that the key is there and not its value. In lists the message gives the index of the
  // bad element: ["a", 5] is blamed at [1].
  const Bad cases[] = {
      {"{}", "device:4194304",
       "\"devices[0].peer_address\": must be \"device:INSTANCE\" with an instance from 0 to 4194303, "
       "not \"device:4194304\""},
      {"{}", "device:", "\"devices[0].peer_address\": must be \"device:INSTANCE\""},
      {"{}", "device:12a", "\"devices[0].peer_address\": must be \"device:INSTANCE\""},
      {R"({"who_is_to": []})", "device:1", "\"bacnet.who_is_to\": must be a list of 1 to 16"},
      {R"({"who_is_to": "127.0.0.1"})", "device:1", "\"bacnet.who_is_to\": must be a list"},
      {R"({"who_is_to": ["127.0.0.1:0"]})", "device:1", "\"bacnet.who_is_to[0]\": must be \"host\""},
      {R"({"who_is_to": ["a", 5]})", "device:1", "\"bacnet.who_is_to[1]\": must be a string"},
      {R"({"rediscover_after": 0})", "device:1",
       "\"bacnet.rediscover_after\": must be an integer from 1 to 1000"},
      {R"({"rediscover_after": 1001})", "device:1", "\"bacnet.rediscover_after\": must be an integer"},
      {R"({"bbmd": "10.0.0.9:70000"})", "device:1", "\"bacnet.bbmd\": must be \"host\""},
      {R"({"bbmd": 5})", "device:1", "\"bacnet.bbmd\": must be a string"},
      {R"({"bbmd": "b", "who_is_to": ["a"]})", "device:1",
       "\"bacnet.bbmd\": excludes bacnet.who_is_to: the BBMD distributes the Who-Is"},
      {R"({"bbmd_ttl_s": 60})", "device:1", "\"bacnet.bbmd_ttl_s\": goes with bacnet.bbmd"},
      {R"({"bbmd": "b", "bbmd_ttl_s": 1})", "device:1",
       "\"bacnet.bbmd_ttl_s\": must be an integer from 2 to 65535"},
      {R"({"bbmd": "b", "bbmd_ttl_s": 65536})", "device:1", "\"bacnet.bbmd_ttl_s\": must be an integer"},
  };
  for (const Bad& bad : cases) {
    // The rows that test the peer address pass "{}" as the bacnet object, and the rows that test
    // bacnet keys pass a valid peer, so each text has one thing wrong with it.
    const std::string text = head + R"("bacnet": )" + bad.bacnet +
                             R"(, "devices": [{"model": "m", "data_id": 1, "peer_address": ")" +
                             bad.peer + "\"}]}";
    try {
      loophost::ParseHostConfig(text);
      ADD_FAILURE() << text;
    } catch (const loophost::ConfigError& error) {
      // The fragments begin with the quoted key, so blaming the wrong key fails as well as giving
      // the wrong reason.
      EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos)
          << error.what() << " / wanted: " << bad.message;
    }
  }
}
