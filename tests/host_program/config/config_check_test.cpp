#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_program/config/config_keys.h"
#include "host_program/config/host_config.h"
#include "scratch_directory.h"

namespace loophost {
namespace {

struct Named {
  std::string key;
  std::string problem;  // a part of its text
};

struct Case {
  const char* name;
  std::string keys;  // after the good base's keys
  std::vector<Named> problems;
};

// A password file that holds a NUL, closed to other users.
std::string NulPasswordFile(const ScratchDirectory& dir) {
  const std::string path = dir.File("nul-password");
  WriteWholeFile(path, std::string("hunter\0two\n", 11));
  chmod(path.c_str(), 0600);
  return path;
}

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  stream >> value;
  return value;
}

TEST(ConfigCheck, NamesEveryProblemWithItsKey) {
  const ScratchDirectory dir;
  const std::string nul_password = NulPasswordFile(dir);
  const Json::Value base = Parsed(R"({"plugins": ["a.so"], "history_db": "/h.db", "host_name": "desk-1",
      "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}]})");
  const std::string mqtt = R"("mqtt": {"broker": "mqtt://b")";
  const std::string bacnet = R"("bacnet": {)";
  const Case cases[] = {
      {"good", "", {}},
      {"good mqtt, a host name with '/' beside a prefix",
       mqtt + R"(, "topic_prefix": "site/a"}, "host_name": "a/b")",
       {}},
      {"several at once",
       R"("colour": 1, "bacnet": {"retries": 11, "bbmd_ttl_s": 1, "speed": 2},
          "history_keep_raw": "3x", "status_file": 7)",
       {{"colour", "unknown key"},
        {"status_file", "must be a string"},
        {"history_keep_raw", "must be a period"},
        {"bacnet.speed", "unknown key"},
        {"bacnet.retries", "from 0 to 10"},
        {"bacnet.bbmd_ttl_s", "goes with bacnet.bbmd"},
        {"bacnet.bbmd_ttl_s", "from 2 to 65535"}}},
      {"devices",
       R"("devices": [{"model": "m", "data_id": 1, "peer_address": "p"},
                                  {"model": "", "data_id": 1, "peer_address": "device:x", "colour": 1}, 5])",
       {{"devices[1].colour", "unknown key"},
        {"devices[1].model", "must not be empty"},
        {"devices[1].data_id", "data id 1 is used by an earlier device"},
        {"devices[1].peer_address", "must be \"device:INSTANCE\""},
        {"devices[2]", "must be an object"}}},
      {"required ones missing",
       R"("plugins": [], "devices": [])",
       {{"plugins", "must be a non-empty array"}, {"devices", "must be a non-empty array"}}},
      {"host name with '/'",
       mqtt + R"(}, "host_name": "a/b")",
       {{"host_name", "must not contain '/', '+' or '#'"}}},
      {"host name with '+'",
       mqtt + R"(}, "host_name": "a+b")",
       {{"host_name", "must not contain '/', '+' or '#'"}}},
      {"host name with '#'",
       mqtt + R"(}, "host_name": "a#")",
       {{"host_name", "must not contain '/', '+' or '#'"}}},
      {"host name with a leading '$'",
       mqtt + R"(}, "host_name": "$a")",
       {{"host_name", "must not begin with '$'"}}},
      {"prefix with a leading '/'",
       mqtt + R"(, "topic_prefix": "/a"})",
       {{"mqtt.topic_prefix", "empty topic level"}}},
      {"prefix with '//'",
       mqtt + R"(, "topic_prefix": "a//b"})",
       {{"mqtt.topic_prefix", "empty topic level"}}},
      {"prefix with a leading '$'",
       mqtt + R"(, "topic_prefix": "$SYS/x"})",
       {{"mqtt.topic_prefix", "no topic level may begin with '$'"}}},
      {"prefix with a level of '$'",
       mqtt + R"(, "topic_prefix": "a/$b"})",
       {{"mqtt.topic_prefix", "no topic level may begin with '$'"}}},
      {"mqtt, several at once",
       mqtt + R"(, "qos": 2, "topic_prefix": "a/+", "protocol": "4", "tint": 1})",
       {{"mqtt.tint", "unknown key"},
        {"mqtt.topic_prefix", "wildcards"},
        {"mqtt.qos", "from 0 to 1"},
        {"mqtt.protocol", "must be \"5\""}}},
      {"password file with a NUL",
       mqtt + R"(, "username": "u", "password_file": ")" + nul_password + "\"}",
       {{"mqtt.password_file", "holds a NUL character"}}},
      {"wildcard BBMD", bacnet + R"("bbmd": "0.0.0.0"})", {{"bacnet.bbmd", "wildcard address 0.0.0.0"}}},
      {"wildcard BBMD with a port",
       bacnet + R"("bbmd": "0.0.0.0:47808"})",
       {{"bacnet.bbmd", "wildcard address 0.0.0.0"}}},
      {"broadcast BBMD",
       bacnet + R"("bbmd": "255.255.255.255"})",
       {{"bacnet.bbmd", "limited broadcast 255.255.255.255"}}},
      {"BBMD by instance",
       bacnet + R"("bbmd": "device:5"})",
       {{"bacnet.bbmd", "must be a \"host:port\" address, not \"device:5\""}}},
      {"Who-Is to the wildcard, the broadcast and an instance",
       bacnet + R"("who_is_to": ["127.0.0.1:47808", "0.0.0.0", "255.255.255.255:47808", "device:5"]})",
       {{"bacnet.who_is_to[1]", "wildcard address 0.0.0.0"},
        {"bacnet.who_is_to[2]", "limited broadcast 255.255.255.255"},
        {"bacnet.who_is_to[3]", "not \"device:5\""}}},
      {"Who-Is to a directed broadcast", bacnet + R"("who_is_to": ["192.168.1.255"]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("loop.json");
    Json::Value config = base;
    const Json::Value keys = Parsed("{" + c.keys + "}");
    for (const std::string& name : keys.getMemberNames()) config[name] = keys[name];
    WriteWholeFile(path, Json::writeString(Json::StreamWriterBuilder(), config));
    const ConfigCheck check = CheckHostConfig(path);
    ASSERT_EQ(check.problems.size(), c.problems.size()) << ::testing::PrintToString(check.problems);
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      const std::string& text = check.problems[i];
      EXPECT_EQ(text.rfind(path + ": configuration key \"" + c.problems[i].key + "\": ", 0), 0u) << text;
      EXPECT_NE(text.find(c.problems[i].problem), std::string::npos) << text;
      EXPECT_EQ(text.find("hunter"), std::string::npos) << "the password is never told: " << text;
    }
    if (c.problems.empty()) {
      EXPECT_NO_THROW(LoadHostConfig(path));
    } else {
      try {
        LoadHostConfig(path);
        ADD_FAILURE() << "loaded";
      } catch (const ConfigError& error) {
        EXPECT_EQ(error.Problems(), check.problems);
      }
    }
  }
}

// What the manual page says of a reload is what the reload does: a key it
// refuses is compared (itself, or as its block is), one it applies is not.
TEST(ConfigKeys, EveryKeyARefusingReloadComparesAndNoOther) {
  for (const ConfigKey& key : ConfigKeys()) {
    SCOPED_TRACE(key.name);
    const std::string name = key.name;
    const std::size_t dot = name.rfind('.');
    const ConfigKey* block = dot == std::string::npos ? nullptr : FindConfigKey(name.substr(0, dot));
    std::vector<std::string> members = MemberKeys(name, false);
    bool members_compared = !members.empty();
    for (const std::string& member : members)
      members_compared = members_compared && KnownConfigKey(name + "." + member).differs != nullptr;
    const bool compared =
        key.differs != nullptr || (block != nullptr && block->differs != nullptr) || members_compared;
    EXPECT_EQ(compared, key.reload == OnReload::kRefused);
    if (block != nullptr && block->reload == OnReload::kRefused) {
      EXPECT_EQ(key.reload, OnReload::kRefused);
    }
  }
}

}  // namespace
}  // namespace loophost
