#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_program/record/loop_record.h"
#include "host_program/record/point_labels.h"
#include "host_program/record/record_decoding.h"
#include "packed_record.h"
#include "time_zone.h"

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
  EXPECT_FALSE(loophost::DecodeRecord(Record(1, values, zero_time).data(), 39)->time);
  EXPECT_FALSE(loophost::DecodeRecord(bytes.data(), 38));
  EXPECT_EQ(loophost::ToHex(bytes.data(), 5), "0403020100");
}

// Each field zero-padded to its width and never cut, as "%04u-%02u-%02u
// %02u:%02u:%02u" prints it, whatever the device wrote.
TEST(RecordDecoding, PadsEachTimeFieldAndCutsNone) {
  struct Case {
    unsigned char time[7];
    const char* text;
  };
  const float values[7] = {};
  for (const Case& c : {Case{{5, 0, 1, 2, 3, 4, 5}, "0005-01-02 03:04:05"},
                        Case{{0x39, 0x30, 12, 31, 0, 0, 0}, "12345-12-31 00:00:00"},
                        Case{{0xFF, 0xFF, 255, 100, 99, 10, 200}, "65535-255-100 99:10:200"},
                        Case{{0, 0, 0, 0, 0, 0, 1}, "0000-00-00 00:00:01"}}) {
    const auto record = loophost::DecodeRecord(Record(1, values, c.time).data(), 39);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->time, c.text);
  }
}

constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00:00Z: Berlin's clock 03:00 -> 02:00

// One decoding for every sink: the values, the device's time with what
// the zone makes of it, the bytes as handed over and the labels given; bytes
// of another length keep their bytes and have neither values nor time.
TEST(LoopRecord, HoldsTheDecodedRecordItsBytesAndLabels) {
  const TimeZoneScope zone("Europe/Berlin");
  const float values[7] = {1.5f, -2.0f, 3.25f, 0.0f, 1e-5f, 123.456f, -7.0f};
  const unsigned char time[7] = {0xEA, 0x07, 10, 25, 2, 30, 0};  // 2026-10-25 02:30:00, shown twice
  const std::vector<unsigned char> bytes = Record(0x01020304, values, time);
  auto labels = std::make_shared<loophost::PointLabels>();
  (*labels)[2] = {"Outdoor temperature", "degrees-Celsius", 62};
  // Just after the clock went back: the second of the two instants.
  const auto received = std::chrono::system_clock::from_time_t(kAutumn + 1805);
  loophost::LocalClock clock;
  const loophost::LoopRecord record =
      loophost::MakeLoopRecord(1001, "zelk_loop_t_b", bytes.data(), 39, received, clock, labels);
  EXPECT_EQ(record.data_id, 1001u);
  EXPECT_EQ(record.model, "zelk_loop_t_b");
  ASSERT_TRUE(record.values);
  for (unsigned k = 0; k < 7; ++k) EXPECT_EQ((*record.values)[k], values[k]) << k;
  EXPECT_EQ(record.time.local, "2026-10-25 02:30:00");
  EXPECT_EQ(record.time.seconds, kAutumn + 1800);
  EXPECT_EQ(record.time.Text(), "2026-10-25 02:30:00+01:00");
  EXPECT_EQ(record.time.note, "ambiguous");
  EXPECT_EQ(std::vector<unsigned char>(record.bytes.data(), record.bytes.data() + record.bytes.size()),
            bytes);
  EXPECT_EQ(record.received, received);
  EXPECT_EQ(record.labels, labels);

  std::vector<unsigned char> longer = bytes;
  longer.push_back(0x55);
  struct Case {
    const char* name;
    const unsigned char* data;
    unsigned length;
  };
  for (const Case& c : {Case{"shorter", bytes.data(), 38}, Case{"longer", longer.data(), 40},
                        Case{"empty", bytes.data(), 0}, Case{"none", nullptr, 0}}) {
    SCOPED_TRACE(c.name);
    const loophost::LoopRecord odd = loophost::MakeLoopRecord(7, "m", c.data, c.length, received, clock);
    EXPECT_FALSE(odd.values);
    EXPECT_FALSE(odd.time.local);
    EXPECT_FALSE(odd.time.seconds);
    EXPECT_FALSE(odd.time.Text());
    EXPECT_FALSE(odd.labels);
    ASSERT_EQ(odd.bytes.size(), c.length);
    // None handed over stays none: the stores refuse it as they did.
    ASSERT_EQ(odd.bytes.data() == nullptr, c.data == nullptr);
    if (c.data) {
      EXPECT_EQ(std::vector<unsigned char>(odd.bytes.data(), odd.bytes.data() + c.length),
                std::vector<unsigned char>(c.data, c.data + c.length));
    }
  }
}

// Read on every device's thread while a reading replaces them: a reader
// gets null or a whole snapshot, never a mix of two.
TEST(LabelRegistry, HandsOutWholeSnapshotsByDataIdWhileTheyAreReplaced) {
  loophost::LabelRegistry registry;
  EXPECT_FALSE(registry.Of(1001));
  const auto snapshot = [](const std::string& name) {
    auto labels = std::make_shared<loophost::PointLabels>();
    for (loophost::PointLabel& label : *labels) label.name = name;
    return labels;
  };
  registry.Put(1001, snapshot("first"));
  registry.Put(1001 + 64, snapshot("same shard"));
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) registry.Put(1001, snapshot(i % 2 ? "odd" : "even"));
  });
  for (int i = 0; i < 2000; ++i) {
    const loophost::LabelSnapshot seen = registry.Of(1001);
    ASSERT_TRUE(seen);
    for (const loophost::PointLabel& label : *seen) ASSERT_EQ(label.name, (*seen)[0].name);
  }
  writer.join();
  EXPECT_EQ((*registry.Of(1001))[6].name, "odd");
  EXPECT_EQ((*registry.Of(1001 + 64))[0].name, "same shard");
  EXPECT_FALSE(registry.Of(1002));
}
