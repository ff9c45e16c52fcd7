#include "host_program/config/mqtt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_program/config/host_config.h"
#include "parse_json.h"
#include "scratch_directory.h"

namespace loophost {
namespace {

// A text that can be recognised, so that the refusal test can search each error message for it.
constexpr const char* kPassword = "s3cret-never-shown";

class MqttSettingsBlock : public testing::Test {
 protected:
  MqttSettingsBlock() {
    WriteFile("password", std::string(kPassword) + "\n", 0600);
    WriteFile("open-password", std::string(kPassword) + "\n", 0644);
    WriteFile("empty-password", "", 0600);
    WriteFile("ca.pem", "certificate authority\n", 0644);
    WriteFile("cert.pem", "certificate\n", 0644);
    WriteFile("key.pem", "key\n", 0600);
    WriteFile("open-key.pem", "key\n", 0604);
    // Nobody writes it: opening it to read would wait for ever.
    mkfifo(scratch_.File("nobody-writes.pem").c_str(), 0600);
  }

  void WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    std::ofstream(scratch_.File(name)) << text;
    // Sets the mode exactly, whatever the process's umask gave the new file. The temporary stream
    // above is closed by then, so the text is complete.
    chmod(scratch_.File(name).c_str(), mode);
  }
  // The scratch directory stands for the configuration's own directory, so relative names in a
  // block find the fixture's files.
  MqttSettings Parse(const std::string& block, const std::string& host_name = "desk-2") {
    return ParseMqttSettings(ParseJson(block), host_name, scratch_.Path());
  }

  ScratchDirectory scratch_;
};

TEST_F(MqttSettingsBlock, DefaultsComeFromTheHostNameAndTheScheme) {
  const MqttSettings plain = Parse(R"({"broker": "mqtt://broker.example"})");
  EXPECT_FALSE(plain.tls);
  EXPECT_EQ(plain.host, "broker.example");
  EXPECT_EQ(plain.port, 1883);
  EXPECT_EQ(plain.client_id, "loophost-desk-2");
  EXPECT_EQ(plain.topic_prefix, "loophost/desk-2");
  EXPECT_EQ(plain.qos, 1);
  EXPECT_EQ(plain.keepalive.count(), 30);
  EXPECT_EQ(plain.protocol, MqttProtocol::kAuto);
  EXPECT_FALSE(plain.home_assistant);
  EXPECT_EQ(plain.discovery_prefix, "homeassistant");
  EXPECT_EQ(plain.host_name, "desk-2");

  const MqttSettings tls = Parse(R"({"broker": "mqtts://[::1]:18883", "qos": 0, "keepalive_s": 5,
      "client_id": "plant-7", "topic_prefix": "site/hall 3", "ca_file": "ca.pem",
      "cert_file": "cert.pem", "key_file": "key.pem", "username": "loop",
      "password_file": "password", "protocol": "3.1.1"})");
  EXPECT_TRUE(tls.tls);
  EXPECT_EQ(tls.host, "::1");
  EXPECT_EQ(tls.port, 18883);
  EXPECT_EQ(tls.client_id, "plant-7");
  EXPECT_EQ(tls.topic_prefix, "site/hall 3");
  EXPECT_EQ(tls.qos, 0);
  EXPECT_EQ(tls.keepalive.count(), 5);
  EXPECT_EQ(tls.ca_file, scratch_.File("ca.pem"));  // relative to the configuration's directory
  EXPECT_EQ(tls.key_file, scratch_.File("key.pem"));
  EXPECT_EQ(tls.password_file, scratch_.File("password"));
  EXPECT_EQ(tls.protocol, MqttProtocol::kV311);
  EXPECT_EQ(Parse(R"({"broker": "mqtt://h", "protocol": "5"})").protocol, MqttProtocol::kV5);
  EXPECT_EQ(Parse(R"({"broker": "mqtt://h", "protocol": "auto"})").protocol, MqttProtocol::kAuto);
  EXPECT_EQ(Parse(R"({"broker": "mqtts://broker.example"})").port, 8883);
  EXPECT_NE(plain, tls);
  EXPECT_EQ(plain, Parse(R"({"broker": "mqtt://broker.example"})"));

  const MqttSettings discovery =
      Parse(R"({"broker": "mqtt://broker.example", "home_assistant": true, "discovery_prefix": "ha/site"})");
  EXPECT_TRUE(discovery.home_assistant);
  EXPECT_EQ(discovery.discovery_prefix, "ha/site");
  EXPECT_NE(plain, discovery);  // a reload that turns it on starts the feed again
  EXPECT_TRUE(Parse(R"({"broker": "mqtt://h", "home_assistant": true})").home_assistant);
}

TEST_F(MqttSettingsBlock, BadBlocksAreRefusedNamingTheirKey) {
  struct Case {
    std::string block;
    std::string key;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {R"([])", "mqtt", "must be an object"},
      {R"({})", "mqtt.broker", "missing"},
      {R"({"broker": "mqtt://h", "brokers": 1})", "mqtt.brokers", "unknown key"},
      {R"({"broker": "mqtt://"})", "mqtt.broker", "names no host"},
      {R"({"broker": "mqtt://:1883"})", "mqtt.broker", "names no host"},
      {R"({"broker": "mqtts://[]:8883"})", "mqtt.broker", "names no host"},
      {R"({"broker": "http://broker.example"})", "mqtt.broker", "must begin with mqtt:// or mqtts://"},
      {R"({"broker": "broker.example:1883"})", "mqtt.broker", "must begin with mqtt:// or mqtts://"},
      {R"({"broker": "mqtt://h:0"})", "mqtt.broker", "port must be a number from 1 to 65535"},
      {R"({"broker": "mqtt://h:65536"})", "mqtt.broker", "port must be a number from 1 to 65535"},
      {R"({"broker": "mqtt://h:x1"})", "mqtt.broker", "port must be a number from 1 to 65535"},
      {R"({"broker": "mqtt://h:"})", "mqtt.broker", "a ':' without a port"},
      {R"({"broker": "mqtt://[::1"})", "mqtt.broker", "'[' without its ']'"},
      {R"({"broker": "mqtt://loop:pw@h"})", "mqtt.broker", "must not hold a user or password"},
      {R"({"broker": "mqtt://h/loop"})", "mqtt.broker", "without a path"},
      {R"({"broker": "mqtt://h a"})", "mqtt.broker", "spaces or control characters"},
      {R"({"broker": "mqtt://h", "topic_prefix": "site/+/loop"})", "mqtt.topic_prefix", "wildcards"},
      {R"({"broker": "mqtt://h", "topic_prefix": "site/#"})", "mqtt.topic_prefix", "wildcards"},
      {R"({"broker": "mqtt://h", "topic_prefix": "site/"})", "mqtt.topic_prefix", "must not end with '/'"},
      {R"({"broker": "mqtt://h", "topic_prefix": ""})", "mqtt.topic_prefix", "must not be empty"},
      {R"({"broker": "mqtt://h", "topic_prefix": "a\u0001b"})", "mqtt.topic_prefix", "control characters"},
      {R"({"broker": "mqtt://h", "home_assistant": "yes"})", "mqtt.home_assistant", "must be true or false"},
      {R"({"broker": "mqtt://h", "home_assistant": 1})", "mqtt.home_assistant", "must be true or false"},
      {R"({"broker": "mqtt://h", "discovery_prefix": "ha"})", "mqtt.discovery_prefix", "set it true"},
      {R"({"broker": "mqtt://h", "home_assistant": false, "discovery_prefix": "ha"})",
       "mqtt.discovery_prefix", "serves home_assistant only"},
      {R"({"broker": "mqtt://h", "home_assistant": true, "discovery_prefix": "ha/#"})",
       "mqtt.discovery_prefix", "wildcards"},
      {R"({"broker": "mqtt://h", "home_assistant": true, "discovery_prefix": ""})", "mqtt.discovery_prefix",
       "must not be empty"},
      {R"({"broker": "mqtt://h", "home_assistant": true, "discovery_prefix": "ha/"})",
       "mqtt.discovery_prefix", "must not end with '/'"},
      {R"({"broker": "mqtt://h", "qos": 2})", "mqtt.qos", "from 0 to 1"},
      {R"({"broker": "mqtt://h", "qos": "1"})", "mqtt.qos", "from 0 to 1"},
      {R"({"broker": "mqtt://h", "keepalive_s": 4})", "mqtt.keepalive_s", "from 5 to 65535"},
      {R"({"broker": "mqtt://h", "protocol": "3.1"})", "mqtt.protocol", R"(must be "5", "3.1.1" or "auto")"},
      {R"({"broker": "mqtt://h", "protocol": 5})", "mqtt.protocol", "must be a string"},
      {R"({"broker": "mqtt://h", "client_id": ""})", "mqtt.client_id", "must not be empty"},
      {R"({"broker": "mqtt://h", "ca_file": "ca.pem"})", "mqtt.ca_file", "the broker must be mqtts://"},
      {R"({"broker": "mqtts://h", "ca_file": "absent.pem"})", "mqtt.ca_file", "cannot read"},
      // Only a regular file is read, and what is none is refused at once.
      {R"({"broker": "mqtts://h", "ca_file": "nobody-writes.pem"})", "mqtt.ca_file",
       "nobody-writes.pem: not a regular file"},
      {R"({"broker": "mqtts://h", "ca_file": "/dev/zero"})", "mqtt.ca_file",
       "cannot read /dev/zero: not a regular file"},
      {R"({"broker": "mqtts://h", "cert_file": "nobody-writes.pem", "key_file": "key.pem"})",
       "mqtt.cert_file", "nobody-writes.pem: not a regular file"},
      {R"({"broker": "mqtts://h", "cert_file": "cert.pem", "key_file": "nobody-writes.pem"})",
       "mqtt.key_file", "nobody-writes.pem: not a regular file"},
      {R"({"broker": "mqtt://h", "username": "loop", "password_file": "nobody-writes.pem"})",
       "mqtt.password_file", "nobody-writes.pem is not a regular file"},
      {R"({"broker": "mqtts://h", "cert_file": "cert.pem"})", "mqtt.key_file", "give both or neither"},
      {R"({"broker": "mqtts://h", "key_file": "key.pem"})", "mqtt.cert_file", "give both or neither"},
      {R"({"broker": "mqtts://h", "cert_file": "cert.pem", "key_file": "open-key.pem"})", "mqtt.key_file",
       "is open to other users (mode 0604): chmod o="},
      {R"({"broker": "mqtt://h", "password_file": "password"})", "mqtt.password_file", "needs a username"},
      {R"({"broker": "mqtt://h", "username": "loop", "password_file": "open-password"})",
       "mqtt.password_file", "is open to other users (mode 0644): chmod o="},
      {R"({"broker": "mqtt://h", "username": "loop", "password_file": "absent"})", "mqtt.password_file",
       "cannot read"},
      {R"({"broker": "mqtt://h", "username": "loop", "password_file": "empty-password"})",
       "mqtt.password_file", "holds no password"},
      {R"({"broker": "mqtt://h", "username": "loop", "password_file": "."})", "mqtt.password_file",
       "not a regular file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.block);
    try {
      Parse(test.block);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("configuration key \"" + test.key + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(test.problem), std::string::npos) << text;
      EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    }
  }
}

TEST_F(MqttSettingsBlock, AHostNameThatMakesNoTopicAsksForAPrefix) {
  try {
    Parse(R"({"broker": "mqtt://h"})", "desk#2");
    ADD_FAILURE() << "accepted";
  } catch (const ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find("the default, loophost/<host_name>; give one"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(Parse(R"({"broker": "mqtt://h", "topic_prefix": "desk-2"})", "desk#2").topic_prefix, "desk-2");
}

TEST_F(MqttSettingsBlock, TheHostConfigurationReadsTheBlockWithItsHostName) {
  const std::string rest = R"("plugins": ["a.so"], "history_db": "/h.db", "host_name": "desk-9",
      "devices": [{"model": "m", "data_id": 1, "peer_address": "p"}])";
  const HostConfig with = ParseHostConfig("{" + rest + R"(, "mqtt": {"broker": "mqtt://b"}})");
  ASSERT_TRUE(with.mqtt);
  EXPECT_EQ(with.mqtt->topic_prefix, "loophost/desk-9");
  EXPECT_EQ(with.mqtt->client_id, "loophost-desk-9");
  EXPECT_FALSE(ParseHostConfig("{" + rest + "}").mqtt);
  try {
    ParseHostConfig("{" + rest + R"(, "mqtt": {"broker": "mqtt://b", "qos": 2}})");
    ADD_FAILURE() << "accepted";
  } catch (const ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find("configuration key \"mqtt.qos\""), std::string::npos)
        << error.what();
  }
}

TEST_F(MqttSettingsBlock, ThePasswordIsTheFilesFirstLine) {
  WriteFile("crlf", "pass word\r\nsecond line\n", 0640);
  EXPECT_EQ(ReadPasswordFile(scratch_.File("crlf")), "pass word");
  WriteFile("no-newline", "last", 0600);
  EXPECT_EQ(ReadPasswordFile(scratch_.File("no-newline")), "last");
  EXPECT_EQ(ReadPasswordFile(scratch_.File("password")), kPassword);
}

}  // namespace
}  // namespace loophost
