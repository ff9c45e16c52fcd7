#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host_program/commands/commands.h"
#include "host_program/history/open/open_history.h"
#include "host_program/run/loop_host_services.h"
#include "loop_test_setup.h"
#include "scratch_directory.h"
#include "simulated_field_device.h"
#include "stand_in_device.h"

namespace {

class HostServiceCalls : public ::testing::Test {
 protected:
  HostServiceCalls()
      : store_(loophost::OpenHistoryForWriting(dir_.File("history.db"), "desk")),
        writer_(std::make_shared<loophost::HistoryWriter>(store_, counters_)),
        services_({}, writer_,
                  [this](const loophost::LoopRecord& record, int type) {
                    reported_.push_back({record.data_id, type,
                                         std::string(reinterpret_cast<const char*>(record.bytes.data()),
                                                     record.bytes.size())});
                  },
                  counters_) {}

  struct Reported {
    unsigned data_id;
    int type;
    std::string bytes;
  };

  // Members are built in this order and destroyed in reverse. The directory must exist before the
  // store opens a file in it, and the counters before the writer and services that update them.
  // The services go first at the end, while what their handler appends to is still alive.
  ScratchDirectory dir_;
  loophost::HostCounters counters_;
  std::shared_ptr<loophost::HistoryStore> store_;
  std::shared_ptr<loophost::HistoryWriter> writer_;
  std::vector<Reported> reported_;
  loophost::LoopHostServices services_;
  StandInDevice device_{77, "zelk_loop_t_b"};
};

TEST_F(HostServiceCalls, AlarmsAndChangeReportsAreStoredAndExportedWithEveryField) {
  services_.CheckThreshold(device_, "001601001", "Loop input 1", 42.5f, 1);
  services_.CheckThresholdBool(device_, 3, "Supply temperature", "T1001", "88.5",
                               "温度过高", true, 2);
  services_.CheckAOReport(device_, "001001001", -1.25f);
  EXPECT_EQ(counters_.alarms, 3u);
  writer_->Flush();
  EXPECT_EQ(counters_.stored, 3u);

  const std::vector<loophost::AlarmEntry> alarms = store_->Alarms({});
  ASSERT_EQ(alarms.size(), 3u);
  EXPECT_EQ(alarms[0].kind, "threshold");
  EXPECT_EQ(alarms[0].signal, "001601001");
  EXPECT_EQ(alarms[0].signal_name, "Loop input 1");
  EXPECT_EQ(alarms[0].value, 42.5);
  EXPECT_EQ(alarms[0].check_kind, 1);
  EXPECT_EQ(alarms[1].kind, "threshold_bool");
  EXPECT_EQ(alarms[1].signal, "Supply temperature");
  EXPECT_EQ(alarms[1].alarm_id, "T1001");
  EXPECT_EQ(alarms[1].value_text, "88.5");
  EXPECT_EQ(alarms[1].message, "温度过高");
  EXPECT_EQ(alarms[1].active, 1);
  EXPECT_EQ(alarms[1].level, 3);
  EXPECT_EQ(alarms[1].check_kind, 2);
  EXPECT_FALSE(alarms[1].value);
  EXPECT_EQ(alarms[2].kind, "change_report");
  EXPECT_EQ(alarms[2].value, -1.25);
  for (const auto& alarm : alarms) {
    EXPECT_EQ(alarm.data_id, 77u);
    EXPECT_EQ(alarm.model, "zelk_loop_t_b");
    EXPECT_EQ(alarm.host, "desk");
  }

  const std::string csv = dir_.File("alarms.csv");
  ASSERT_EQ(loophost::AlarmsCommand({"--db", dir_.File("history.db"), "--data-id", "77", "--csv", csv}), 0);
  const std::vector<std::string> rows = SplitLines(ReadWholeFile(csv));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "id,stored_at,kind,data_id,model,signal,signal_name,alarm_id,value,value_text,"
                     "message,active,level,check_kind,host");
  EXPECT_NE(rows[2].find(",threshold_bool,77,zelk_loop_t_b,Supply temperature,,T1001,,88.5,温度过高,1,3,2"),
            std::string::npos) << rows[2];
  EXPECT_EQ(rows[2].substr(rows[2].rfind(',')), ",desk") << rows[2];
  ASSERT_EQ(loophost::AlarmsCommand({"--db", dir_.File("history.db"), "--data-id", "78", "--csv", csv}), 0);
  EXPECT_EQ(SplitLines(ReadWholeFile(csv)).size(), 1u);
}

TEST_F(HostServiceCalls, ReportsGoToTheHandlerAndHistoryToTheStoreUntilClosed) {
  const unsigned char record[39] = {77, 0, 0, 0, 1};
  services_.SendSP(device_, 5156, record, 39, false);
  services_.SaveDeviceHistory(device_, record, 39);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].data_id, 77u);
  EXPECT_EQ(reported_[0].type, 5156);
  EXPECT_EQ(reported_[0].bytes, std::string(reinterpret_cast<const char*>(record), 39));
  writer_->Flush();
  const auto history = store_->History({});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].record, reported_[0].bytes);
  EXPECT_FALSE(history[0].record_time) << "an all-zero time is no time";

  services_.Close();
  services_.SendSP(device_, 5156, record, 39, false);
  services_.SaveDeviceHistory(device_, record, 39);
  services_.CheckAOReport(device_, "x", 1.0f);
  EXPECT_EQ(reported_.size(), 1u);
  writer_->Flush();
  EXPECT_EQ(store_->History({}).size(), 1u);
  EXPECT_EQ(counters_.late_calls, 3u);
  EXPECT_EQ(counters_.rounds, 1u);
}

// Passes are counted from what reaches the services, whatever the device
// logs (this one logs nothing): a pass begins at its first read, or is a
// round with no read before it, and ends at its round or its first failed read.
TEST_F(HostServiceCalls, CountsPassesFromTheReadsAndRoundsItServes) {
  bacnet::SimulatedFieldDevice field_device(FixedInputsSimulator());
  field_device.Start();
  const std::string peer = "127.0.0.1:" + std::to_string(field_device.Port());
  const std::unique_ptr<BacnetExchange> exchange = services_.OpenBacnetExchange(device_);
  const auto read = [&](std::uint32_t instance) {
    const ReadPropertyRequest request{OBJECT_ANALOG_INPUT, instance, PROP_PRESENT_VALUE,
                                      BACNET_ARRAY_ALL};
    return exchange->SendReadProperty(peer, request) && exchange->ReceiveValue().has_value();
  };
  constexpr std::uint32_t kBeyondBacnetInstances = 1u << 22;
  const unsigned char record[loop_layout::kRecordSize] = {77};

  for (unsigned k = 0; k < loop_layout::kValueCount; ++k) EXPECT_TRUE(read(loop_layout::InputInstance(k)));
  EXPECT_EQ(counters_.passes, 1u) << "seven reads, one pass";
  services_.SaveDeviceHistory(device_, record, sizeof record);
  EXPECT_EQ(counters_.passes, 1u) << "the round ends the pass its reads began";

  EXPECT_TRUE(read(loop_layout::kFirstInput));
  EXPECT_FALSE(read(kBeyondBacnetInstances));
  EXPECT_EQ(counters_.passes, 2u) << "a failed read ends the pass";
  EXPECT_TRUE(read(loop_layout::kFirstInput));
  EXPECT_EQ(counters_.passes, 3u) << "the read after a failure begins the next";
  services_.SaveDeviceHistory(device_, record, sizeof record);
  services_.SaveDeviceHistory(device_, record, sizeof record);
  EXPECT_EQ(counters_.passes, 4u) << "a round with no read before it is a pass";
  EXPECT_EQ(counters_.rounds, 3u);
  EXPECT_EQ(counters_.failed_reads, 1u);
  field_device.Stop();
}

TEST(HistoryStoreFiles, RefusesFilesThatAreNoHistoryDatabase) {
  const ScratchDirectory dir;
  WriteWholeFile(dir.File("text.db"), "just some text, long enough to be no SQLite header at all\n");
  EXPECT_THROW(loophost::OpenHistoryForWriting(dir.File("text.db"), "desk"), loophost::StoreError);
  EXPECT_THROW(loophost::OpenHistoryForReading(dir.File("text.db")), loophost::StoreError);
  EXPECT_THROW(loophost::OpenHistoryForReading(dir.File("absent.db")), loophost::StoreError);
  // SQLite by default creates a missing database on opening, so a failed open for reading must
  // also leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));
}

}  // namespace
