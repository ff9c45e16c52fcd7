#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_program/health/status_file.h"
#include "scratch_directory.h"

namespace {

using loophost::InputInstance;
using loophost::kValueCount;

// One sample line, read back as the exposition format defines it.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;  // unescaped
  std::string value;
};

// Fails the test on a line the format does not allow.
Sample ParseSample(const std::string& line) {
  Sample sample;
  std::size_t at = line.find_first_of("{ ");
  sample.name = line.substr(0, at);
  if (at != std::string::npos && line[at] == '{') {
    ++at;
    while (at < line.size() && line[at] != '}') {
      const std::size_t equals = line.find("=\"", at);
      EXPECT_NE(equals, std::string::npos) << line;
      if (equals == std::string::npos) return sample;
      const std::string key = line.substr(at, equals - at);
      std::string value;
      at = equals + 2;
      for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] != '\\') {
          value += line[at];
          continue;
        }
        const char escaped = line[++at];
        EXPECT_TRUE(escaped == '\\' || escaped == '"' || escaped == 'n') << line;
        value += escaped == 'n' ? '\n' : escaped;
      }
      sample.labels[key] = value;
      at += 1;
      if (at < line.size() && line[at] == ',') ++at;
    }
    ++at;
  }
  EXPECT_EQ(line[at], ' ') << line;
  sample.value = line.substr(at + 1);
  return sample;
}

// The samples by name, each family having been declared (HELP, then TYPE) before its first.
std::multimap<std::string, Sample> Samples(const std::string& text) {
  std::multimap<std::string, Sample> samples;
  std::set<std::string> families;
  std::string help;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# HELP ", 0) == 0) {
      help = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_EQ(name, help) << "TYPE without its HELP: " << line;
      EXPECT_TRUE(families.insert(name).second) << "declared twice: " << line;
      continue;
    }
    Sample sample = ParseSample(line);
    std::string family = sample.name;
    for (const char* suffix : {"_bucket", "_sum", "_count"})
      if (families.count(family) == 0 && family.size() > std::string(suffix).size() &&
          family.compare(family.size() - std::string(suffix).size(), std::string::npos, suffix) == 0)
        family.resize(family.size() - std::string(suffix).size());
    EXPECT_EQ(families.count(family), 1u) << "undeclared: " << line;
    samples.emplace(sample.name, std::move(sample));
  }
  return samples;
}

// The program's path by $PATH, or nothing.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
  return "";
}

// Device 7 had a round with labels that need escaping; device 8 none yet.
class StatusText : public testing::Test {
 protected:
  void SetUp() override {
    auto labels = std::make_shared<loophost::PointLabels>();
    (*labels)[0] = {"Flow \"in\" \\ main\nline", "degrees-celsius", 62};
    (*labels)[1] = {"Level", "percent", 98};
    loophost::LoopRecord round;
    round.data_id = 7;
    round.values = std::array<float, kValueCount>{21.5f, NAN, 3.f, -1.25f, 0.f, INFINITY, 1e6f};
    round.received = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766318400500));
    round.labels = labels;
    counters_.health.Add(7, "zelk_loop_t_b").RoundDone(round);
    counters_.health.Add(8, "zelk_loop_t_b");
  }

  loophost::HostCounters counters_;
};

TEST_F(StatusText, CarriesEachInputsValueWithItsLabelsTheLastRoundAndTheBuild) {
  counters_.store_errors = 3;
  counters_.entries_dropped = 40;
  const std::multimap<std::string, Sample> samples = Samples(loophost::StatusText(counters_));

  // Refused by the database and by a full queue (a full disk's, a lost server's).
  const auto lost = samples.equal_range("loophost_history_lost_total");
  ASSERT_EQ(std::distance(lost.first, lost.second), 1);
  EXPECT_EQ(lost.first->second.value, "43");

  const auto build = samples.equal_range("loophost_build_info");
  ASSERT_EQ(std::distance(build.first, build.second), 1);
  EXPECT_EQ(build.first->second.labels, (std::map<std::string, std::string>{{"version", ZELK_VERSION}}));
  EXPECT_EQ(build.first->second.value, "1");

  std::map<std::string, std::string> last_round;
  const auto rounds = samples.equal_range("loophost_device_last_round_timestamp_seconds");
  for (auto it = rounds.first; it != rounds.second; ++it) {
    EXPECT_EQ(it->second.labels.size(), 1u);
    last_round[it->second.labels.at("data_id")] = it->second.value;
  }
  EXPECT_EQ(last_round, (std::map<std::string, std::string>{{"7", "1766318400.5"}, {"8", "0"}}));

  struct Expected {
    std::string data_id;
    unsigned k;
    std::string name, unit, value;
  };
  const Expected expected[] = {
      {"7", 0, "Flow \"in\" \\ main\nline", "degrees-celsius", "21.5"},
      {"7", 1, "Level", "percent", "NaN"},
      {"7", 3, "", "", "-1.25"},
      {"7", 5, "", "", "+Inf"},
      {"7", 6, "", "", "1000000"},
      {"8", 0, "", "", "NaN"},
      {"8", 6, "", "", "NaN"},
  };
  std::map<std::pair<std::string, std::string>, Sample> inputs;
  const auto values = samples.equal_range("loophost_input_value");
  for (auto it = values.first; it != values.second; ++it)
    inputs[{it->second.labels.at("data_id"), it->second.labels.at("input")}] = it->second;
  EXPECT_EQ(inputs.size(), 2u * kValueCount);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.data_id + "/" + std::to_string(e.k));
    const auto found = inputs.find({e.data_id, std::to_string(InputInstance(e.k))});
    ASSERT_NE(found, inputs.end());
    EXPECT_EQ(found->second.labels.at("name"), e.name);
    EXPECT_EQ(found->second.labels.at("unit"), e.unit);
    EXPECT_EQ(found->second.labels.size(), 4u);
    EXPECT_EQ(found->second.value, e.value);
  }
}

// Prometheus' own linter, where it is installed.
TEST_F(StatusText, PassesPromtoolsCheck) {
  const std::string promtool = OnPath("promtool");
  if (promtool.empty()) GTEST_SKIP() << "promtool not installed (Debian's prometheus)";
  ScratchDirectory scratch;
  const std::string file = scratch.File("status.prom");
  std::ofstream(file) << loophost::StatusText(counters_);
  const std::string command = promtool + " check metrics < '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string told;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) told += buffer;
  EXPECT_EQ(pclose(pipe), 0) << told;
  EXPECT_EQ(told, "") << told;
}

}  // namespace
