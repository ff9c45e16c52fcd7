#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "joining_thread.h"
#include "settings_fixture.h"
#include "wait_until.h"

namespace {

// One reload: the model names the dictionary that mode 1 finds.
struct Reload {
  const char* model;
  const char* settings;
};

const Reload kReloads[] = {
    {"alpha", R"({"appSetting":{"b_mode":1}})"},
    {"alpha", R"({"appSetting":{"b_mode":5},"thresholdSetting":{
        "s1":{"ID":"X","SignalName":"p","UpValue":1,"UpReconverValue":1,"UpAlarmLevel":1,
              "Up2Value":2,"Up2ReconverValue":2,"Up2AlarmLevel":2,
              "LowValue":3,"LowReconverValue":3,"LowAlarmLevel":3,
              "Low2Value":4,"Low2ReconverValue":4,"Low2AlarmLevel":4},
        "s2":{"ID":"X2","SignalName":"q","UpValue":5,"UpReconverValue":5,"UpAlarmLevel":5}}})"},
    {"alpha", R"({"appSetting":{"b_mode":3},"thresholdSetting":{"m":{"ID":"Z"}}})"},
    {"beta", R"({"appSetting":{"b_mode":1}})"},
    {"beta", R"({"appSetting":{"b_mode":5},"thresholdSetting":{
        "t":{"ID":"Y","SignalName":"p","UpValue":6,"UpReconverValue":6,"UpAlarmLevel":6,
             "LowValue":7,"LowReconverValue":7,"LowAlarmLevel":7}}})"},
};

// What one round's mode pass handed the host: signal names of the mode-1
// threshold calls, (key, alarm id, level) of the mode-5 ones.
using SignalNames = std::vector<std::string>;
using Thresholds = std::vector<std::tuple<std::string, std::string, double>>;

// The complete table states a round may walk. Mode 1 adds to its tables,
// so after both dictionaries it walks their union.
const std::set<SignalNames> kDictionaryStates{
    {}, {"alpha one", "alpha two"}, {"beta one"}, {"alpha one", "alpha two", "beta one"}};
const std::set<Thresholds> kThresholdStates{
    {},
    {{"p", "X001", 1}, {"q", "X2001", 5}, {"p", "X002", 2}, {"p", "X003", 3}, {"p", "X004", 4}},
    {{"p", "Y001", 6}, {"p", "Y003", 7}}};

constexpr int kReloadCount = 300;

using SettingsReloadStress = SettingsTest;

TEST_F(SettingsReloadStress, RoundsSeeOnlyCompleteSettingsWhileTheyAreReloaded) {
  WriteFile("./ini/alpha.ini", "[AI]\na1=AAA00000A,alpha one\na2=AAA00000B,alpha two\n[ALARM]\na1=X\n");
  WriteFile("./ini/beta.ini", "[AI]\nb1=BBB00000A,beta one\n[ALARM]\nb1=Y,z\n");
  for (const char* key : {"a1", "a2", "b1", "p", "q"}) device_->SetCurrentValue(key, 50.0);
  std::vector<Json::Value> documents;
  for (const Reload& reload : kReloads) documents.push_back(ParseJson(reload.settings));

  // Each round's calls are checked when the next round reports, and then
  // dropped, so the rounds can run without pause and the record stays small.
  int mode_one_rounds = 0, mode_five_rounds = 0;
  std::vector<std::string> torn;
  host_->OnSendSP([&] {
    SignalNames names;
    Thresholds thresholds;
    for (const HostCall& call : host_->Calls()) {
      if (call.name == "CheckThreshold") names.push_back(call.signal_name);
      if (call.name == "CheckThresholdBool") thresholds.emplace_back(call.key, call.alarm_id, call.level);
    }
    host_->Clear();
    if ((!names.empty() && !thresholds.empty()) || kDictionaryStates.count(names) == 0 ||
        kThresholdStates.count(thresholds) == 0)
      torn.push_back(::testing::PrintToString(names) + ::testing::PrintToString(thresholds));
    mode_one_rounds += !names.empty();
    mode_five_rounds += !thresholds.empty();
  });

  CapturedOutput quiet;
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  JoiningThread rounder(
      [&] {
        while (!done) {
          device_->RoundDone();
          ++rounds;
        }
        device_->RoundDone();  // reports the last round's calls to the check
      },
      [&] { done = true; });
  for (int i = 0; i < kReloadCount; ++i) {
    const std::size_t which = i % documents.size();
    device_->device_type = kReloads[which].model;
    try {
      device_->InitSetting(documents[which]);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "reload " << i << ": " << error.what();
    }
    // Two more rounds: at least one starts after this reload.
    const int seen = rounds;
    ASSERT_TRUE(WaitUntil([&] { return rounds >= seen + 2; }, std::chrono::seconds(10),
                          std::chrono::milliseconds(0)));
  }
  rounder.Join();
  host_->OnSendSP(nullptr);

  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_GT(mode_one_rounds, 0);
  EXPECT_GT(mode_five_rounds, 0);
}

}  // namespace
