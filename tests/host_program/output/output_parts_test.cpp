#include <gtest/gtest.h>
#include <json/reader.h>

#include <cmath>
#include <iostream>
#include <thread>

#include "host_program/output/report_line.h"
#include "host_program/output/stdout_line_capture.h"
#include "host_program/record/record_decoding.h"
#include "joining_thread.h"
#include "packed_record.h"
#include "received_record.h"

TEST(ReportLine, IsOneJsonObjectWithDecodedValuesAndTheRawBytes) {
  const float values[7] = {21.5f, 0.1f, -3.0f, 1e6f, NAN, INFINITY, 7.0f};
  const unsigned char time[7] = {0xEA, 0x07, 12, 1, 8, 5, 0};
  const std::vector<unsigned char> bytes = Record(42, values, time);
  const std::string line =
      loophost::FormatReportLine(ReceivedRecord(42, "zelk_loop_t_b", bytes.data(), 39), 5156);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  Json::Value report;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  ASSERT_TRUE(reader->parse(line.data(), line.data() + line.size(), &report, &errors)) << line;
  EXPECT_EQ(report["schema_version"].asInt(), loophost::kPayloadSchemaVersion);
  EXPECT_EQ(report["data_id"].asUInt(), 42u);
  EXPECT_EQ(report["data_type_id"].asInt(), 5156);
  EXPECT_EQ(report["model"].asString(), "zelk_loop_t_b");
  EXPECT_EQ(report["local_time"].asString(), "2026-12-01 08:05:00");
  // The same instant with the host zone's offset: "+HH:MM" or "-HH:MM".
  const std::string instant = report["time"].asString();
  EXPECT_EQ(instant.substr(0, 19), "2026-12-01T08:05:00") << instant;
  EXPECT_EQ(instant.size(), 25u) << instant;
  EXPECT_EQ(instant.substr(22, 1), ":") << instant;
  EXPECT_EQ(report["values"].size(), 7u);
  EXPECT_EQ(report["values"]["ai_22199"].asFloat(), 21.5f);
  EXPECT_EQ(report["values"]["ai_22202"].asFloat(), 0.1f);
  EXPECT_NE(line.find("0.1,"), std::string::npos) << "shortest float text: " << line;
  EXPECT_TRUE(report["values"]["ai_22211"].isNull());
  EXPECT_TRUE(report["values"]["ai_22214"].isNull());
  EXPECT_FALSE(report.isMember("names"));  // none read yet
  EXPECT_EQ(report["record"].asString(), loophost::ToHex(bytes.data(), 39));

  const std::string odd = loophost::FormatReportLine(ReceivedRecord(1, "zelk_loop_t_b", bytes.data(), 3), 9);
  EXPECT_EQ(
      odd,
      "{\"schema_version\":1,\"data_id\":1,\"data_type_id\":9,\"model\":\"zelk_loop_t_b\",\"time\":null,"
      "\"local_time\":null,\"values\":null,\"record\":\"2a0000\"}");
}

TEST(StdoutLineCapture, KeepsEveryThreadsLinesWholeWhileThreadsWriteInPieces) {
  // The callback can be called from several writer threads, so the test guards its list itself.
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
        for (int i = 0; i < 200; ++i) std::cout << "thread " << t << " line " << i << std::endl;
      });
    for (auto& writer : writers) writer.Join();
    // Text without a newline is held back until the capture is destroyed at the end of this block.
    // It then arrives as the last line, which makes 4 * 200 + 1 = 801.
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
    // The sscanf above would accept extra text after the second number, so the whole line is
    // compared as well.
    EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i));
  }
  EXPECT_EQ(lines.back(), "unfinished");
}
