#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "node_process.h"

// A device written with the independent BACnet stack (js_device.js) on
// loopback, started for each test, with what it says it serves.
class JsDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.Started())
        << device_.StartError()
        << " (node comes with tools/setup_debian.sh, the npm package with tools/setup_interop.sh)";
    for (;;) {
      const std::optional<std::string> line = device_.ReadLine(std::chrono::seconds(15));
      ASSERT_TRUE(line) << "the JavaScript device did not start";
      std::istringstream words(*line);
      std::string word;
      words >> word;
      if (word == "error:") FAIL() << "the JavaScript device cannot run: " << *line;
      if (word == "listening") {
        words >> peer_;
        return;
      }
      std::uint32_t instance = 0;
      ASSERT_TRUE(words >> instance) << *line;
      if (word == "value") {
        ASSERT_TRUE(words >> values_[instance]) << *line;
      } else if (word == "units") {
        ASSERT_TRUE(words >> units_[instance]) << *line;
      } else {
        ASSERT_EQ(word, "name") << *line;
        words >> std::ws;
        std::getline(words, names_[instance]);
      }
    }
  }

  NodeProcess device_{ZELK_NODE, {ZELK_JS_DEVICE, "127.0.0.1"}};
  std::string peer_;  // "127.0.0.1:PORT"
  std::map<std::uint32_t, float> values_;
  std::map<std::uint32_t, std::uint32_t> units_;
  std::map<std::uint32_t, std::string> names_;
};
