#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "round_fixture.h"

namespace {

std::vector<unsigned char> CachedRecord(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i);
  return bytes;
}

class CacheRestore : public RoundFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CacheRestore, AcceptsOnlyAWholeRecord) {
  const std::size_t size = GetParam();
  const float one = 1.0f;
  device_.StorePassValues(&one, 1);
  const std::vector<unsigned char> cached = CachedRecord(size);

  const bool restored = device_.LoadFromCache(cached.data(), static_cast<int>(size));

  EXPECT_EQ(restored, size == 39);
  const auto reports = host_->CallsNamed("SendSP");
  if (size != 39) {
    EXPECT_TRUE(host_->Calls().empty());
    // The next round reports the record as it was.
    const std::vector<unsigned char> after = ReportedRecord(*host_, device_);
    EXPECT_EQ(RecordId(after), 0u);
    EXPECT_EQ(RecordValues(after), (std::vector<float>{1, 0, 0, 0, 0, 0, 0}));
    return;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(std::vector<unsigned char>(reports[0].bytes.begin(), reports[0].bytes.begin() + 32),
            std::vector<unsigned char>(cached.begin(), cached.begin() + 32));
  const TTime stamp = get_ttime(device_.data_time);
  EXPECT_EQ(std::memcmp(reports[0].bytes.data() + 32, &stamp, 7), 0);
  EXPECT_EQ(host_->CallsNamed("SaveDeviceHistory").at(0).bytes, reports[0].bytes);
  EXPECT_TRUE(device_.data_ready);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CacheRestore, ::testing::Values(38u, 39u, 40u));

using CacheRestoreForms = RoundFixture;

TEST_F(CacheRestoreForms, TheStringFormPassesItsBytesOn) {
  const std::vector<unsigned char> cached = CachedRecord(39);
  const std::string text(cached.begin(), cached.end());
  VDeviceInterface& host_view = device_;
  EXPECT_TRUE(host_view.LoadFromCache(text));
  EXPECT_FALSE(host_view.LoadFromCache(text.substr(1)));
  EXPECT_EQ(host_->CallsNamed("SendSP").size(), 1u);
}

TEST_F(CacheRestoreForms, ANullPointerIsRefusedWithoutARound) {
  EXPECT_FALSE(device_.LoadFromCache(nullptr, 39));
  EXPECT_TRUE(host_->Calls().empty());
  EXPECT_FALSE(device_.data_ready);
}

TEST_F(CacheRestoreForms, ARestoreFromInsideARoundRunsAfterIt) {
  const std::vector<unsigned char> cached = CachedRecord(39);
  Configure(R"({"appSetting":{"b_mode":0}})");
  bool restored_inside = false;
  host_->OnSendSP([&] {
    host_->OnSendSP(nullptr);
    restored_inside = device_.LoadFromCache(cached.data(), 39);
  });
  device_.RoundDone();
  EXPECT_TRUE(restored_inside);
  const std::vector<std::string> one_round{"SendSP", "Reset", "RunCheckThreshold", "DoBatchCheckThreshold",
                                           "SaveDeviceHistory"};
  std::vector<std::string> two_rounds = one_round;
  two_rounds.insert(two_rounds.end(), one_round.begin(), one_round.end());
  EXPECT_EQ(host_->CallNames(), two_rounds);
}

// Restores and rounds asked for from inside a round's host callback, and
// what each round after it must report.
std::vector<unsigned char> Restored(unsigned char seed) {
  std::vector<unsigned char> bytes(39);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed + i);
  return bytes;
}

struct CallbackCase {
  const char* name;
  // Asked for inside the first round's report, in order: a seed restores
  // the record Restored(seed), 0 asks for a plain round.
  std::vector<unsigned char> asked;
  // The seed of what each round after the first reports (0: the record the
  // first round reported).
  std::vector<unsigned char> reported;
};

class RoundsAskedInACallback : public RoundFixture, public ::testing::WithParamInterface<CallbackCase> {
 protected:
  RoundsAskedInACallback() {
    const float pass[7] = {1, 2, 3, 4, 5, 6, 7};
    device_.StorePassValues(pass, 7);
  }
  // Inside the first report only: what the callback asks for.
  void AskInsideTheFirstReport(const std::vector<unsigned char>& asked, bool then_throw) {
    host_->OnSendSP([this, asked, then_throw] {
      host_->OnSendSP(nullptr);
      for (const unsigned char seed : asked) {
        if (seed == 0) {
          device_.RoundDone();
          continue;
        }
        const std::vector<unsigned char> cached = Restored(seed);
        EXPECT_TRUE(device_.LoadFromCache(cached.data(), 39));
      }
      if (then_throw) throw std::runtime_error("host callback failed");
    });
  }
  // The record heads each report carried, the first round's as seed 0.
  std::vector<std::vector<unsigned char>> ExpectedHeads(const std::vector<unsigned char>& seeds,
                                                        const std::vector<unsigned char>& first) {
    std::vector<std::vector<unsigned char>> heads{RecordWithoutTime(first)};
    for (const unsigned char seed : seeds)
      heads.push_back(seed ? RecordWithoutTime(Restored(seed)) : RecordWithoutTime(first));
    return heads;
  }
  static std::vector<std::vector<unsigned char>> Heads(const std::vector<HostCall>& calls) {
    std::vector<std::vector<unsigned char>> heads;
    for (const HostCall& call : calls) heads.push_back(RecordWithoutTime(call.bytes));
    return heads;
  }
};

TEST_P(RoundsAskedInACallback, EachRunsOnceInOrderWithItsOwnRecord) {
  const CallbackCase& c = GetParam();
  AskInsideTheFirstReport(c.asked, false);
  device_.RoundDone();

  const auto reports = host_->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 1 + c.reported.size());
  EXPECT_EQ(Heads(reports), ExpectedHeads(c.reported, reports[0].bytes));
  const auto history = host_->CallsNamed("SaveDeviceHistory");
  ASSERT_EQ(history.size(), reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(history[i].bytes, reports[i].bytes);
}

// A callback that throws after asking: the rounds it asked for still run,
// and the host's exception then leaves the call it threw in.
TEST_P(RoundsAskedInACallback, StillRunWhenTheCallbackThenThrows) {
  const CallbackCase& c = GetParam();
  AskInsideTheFirstReport(c.asked, true);
  EXPECT_THROW(device_.RoundDone(), std::runtime_error);

  const auto reports = host_->CallsNamed("SendSP");
  ASSERT_EQ(reports.size(), 1 + c.reported.size());
  EXPECT_EQ(Heads(reports), ExpectedHeads(c.reported, reports[0].bytes));
  // The first round ended in its report; each asked-for round stored.
  const auto history = host_->CallsNamed("SaveDeviceHistory");
  ASSERT_EQ(history.size(), c.reported.size());
  for (std::size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].bytes, reports[i + 1].bytes);

  // Nothing is left behind: the next round is an ordinary one.
  host_->Clear();
  device_.RoundDone();
  ASSERT_EQ(host_->CallsNamed("SendSP").size(), 1u);
  EXPECT_EQ(RecordWithoutTime(host_->CallsNamed("SendSP")[0].bytes), RecordWithoutTime(reports.back().bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundsAskedInACallback,
    ::testing::Values(CallbackCase{"one_restore", {0x40}, {0x40}},
                      CallbackCase{"two_restores", {0x40, 0x80}, {0x40, 0x80}},
                      CallbackCase{"restore_round_restore", {0x40, 0, 0x80}, {0x40, 0x40, 0x80}},
                      CallbackCase{"round_then_restore", {0, 0x80}, {0, 0x80}}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

// Every round asked for runs even when each of them throws in turn; the
// first exception is the one the caller gets.
TEST_F(CacheRestoreForms, ARestoreAskedInAThrowingRoundRunsThoughItsRoundThrowsToo) {
  const std::vector<unsigned char> cached = Restored(0x40);
  int reports = 0;
  host_->OnSendSP([&] {
    if (++reports == 1) {
      EXPECT_TRUE(device_.LoadFromCache(cached.data(), 39));
    }
    throw std::runtime_error("report " + std::to_string(reports) + " failed");
  });
  try {
    device_.RoundDone();
    ADD_FAILURE() << "the host's exception was lost";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "report 1 failed");
  }
  const auto sent = host_->CallsNamed("SendSP");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(RecordWithoutTime(sent[1].bytes), RecordWithoutTime(cached));
}

}  // namespace
