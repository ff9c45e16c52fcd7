#include <cstring>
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
  const std::vector<std::string> one_round{"SendSP", "Reset", "RunCheckThreshold",
                                           "DoBatchCheckThreshold", "SaveDeviceHistory"};
  std::vector<std::string> two_rounds = one_round;
  two_rounds.insert(two_rounds.end(), one_round.begin(), one_round.end());
  EXPECT_EQ(host_->CallNames(), two_rounds);
}

}  // namespace
