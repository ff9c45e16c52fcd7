#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"

// The same points written to either store read back the same: one row per
// host, data id and input, the last one read replacing the one before; a
// name is kept as the device gave it, quotes and all.
inline void ExpectPointsRoundTrip(const std::string& location) {
  struct Written {
    std::string host;
    unsigned data_id;
    std::uint32_t input;
    std::optional<std::string> name, unit;
    std::optional<std::uint32_t> unit_number;
    std::int64_t read_seconds;
  };
  const Written written[] = {
      {"desk-a", 1001, 22199, "Supply temperature", "degrees-Celsius", 62, 1797841860},
      {"desk-a", 1001, 22202, "O'Brien's \"valve\"'); DROP TABLE history; --", std::nullopt, std::nullopt,
       1797841860},
      {"desk-a", 1001, 22205, std::nullopt, "percent", 98, 1797841860},
      {"desk-b", 1001, 22199,
       "Zulufttemperatur \xc2\xb0"
       "C",
       "degrees-Celsius", 62, 1797841861},
      {"desk-a", 1002, 22217, "Valve <position> & more", "65000", 65000, 1797841862},
      // Read again: replaces the first.
      {"desk-a", 1001, 22199, "Supply temperature (after its move)", "degrees-Fahrenheit", 64, 1797841900},
  };
  {
    const auto a = loophost::OpenHistoryForWriting(location, "desk-a");
    const auto b = loophost::OpenHistoryForWriting(location, "desk-b");
    for (const Written& w : written) {
      loophost::HistoryStore& store = w.host == "desk-a" ? *a : *b;
      loophost::PointEntry point;
      point.data_id = w.data_id;
      point.input = w.input;
      point.name = w.name;
      point.unit = w.unit;
      point.unit_number = w.unit_number;
      point.read_seconds = w.read_seconds;
      store.Begin(100);
      store.PutPoint(point);
      store.Commit();
    }
  }
  const auto reader = loophost::OpenHistoryForReading(location);
  const auto texts = [](const std::vector<loophost::PointEntry>& points) {
    std::vector<std::string> rows;
    for (const loophost::PointEntry& p : points)
      rows.push_back(p.host + "|" + std::to_string(p.data_id) + "|" + std::to_string(p.input) + "|" +
                     p.name.value_or("NULL") + "|" + p.unit.value_or("NULL") + "|" +
                     (p.unit_number ? std::to_string(*p.unit_number) : "NULL") + "|" +
                     std::to_string(p.read_seconds) + "|" + (p.read_at.empty() ? "no text" : "text"));
    return rows;
  };
  EXPECT_EQ(texts(reader->Points({})),
            (std::vector<std::string>{
                "desk-a|1001|22199|Supply temperature (after its move)|degrees-Fahrenheit|64|1797841900|text",
                "desk-a|1001|22202|O'Brien's \"valve\"'); DROP TABLE history; --|NULL|NULL|1797841860|text",
                "desk-a|1001|22205|NULL|percent|98|1797841860|text",
                "desk-a|1002|22217|Valve <position> & more|65000|65000|1797841862|text",
                "desk-b|1001|22199|Zulufttemperatur \xc2\xb0"
                "C|degrees-Celsius|62|1797841861|text"}));
  loophost::EntryFilter one_host;
  one_host.host = "desk-b";
  EXPECT_EQ(reader->Points(one_host).size(), 1u);
  loophost::EntryFilter one_device;
  one_device.data_id = 1002;
  ASSERT_EQ(reader->Points(one_device).size(), 1u);
  EXPECT_EQ(reader->Points(one_device)[0].input, 22217u);
  one_device.host = "desk-b";
  EXPECT_TRUE(reader->Points(one_device).empty());
  EXPECT_TRUE(reader->History({}).empty());  // the history table is still there
}
