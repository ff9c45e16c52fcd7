#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace loophost {

struct LoopDeviceSetup {
  std::string plugin;
  std::string working_directory;
  std::string history_db;
  std::uint16_t peer_port;
  unsigned data_id;
  int timeout_ms;
};

// A configuration with one loop device (settings mode 1) at a loopback peer.
Json::Value LoopDeviceConfig(const LoopDeviceSetup& setup);

struct DemoFiles {
  std::string directory;
  std::string config;
  std::string history_db;
  std::string reports;
  std::string plugin_log;
  std::string report;  // the HTML report written at the end
};

// A fresh demo directory: the one given (created when missing), or a new
// one under $TMPDIR (or /tmp). Throws std::runtime_error naming the path.
std::string MakeDemoDirectory(const std::string& requested);

// Writes the demo's configuration (one loop device, data id 1001, at the
// simulated device's port) and its "./ini/zelk_loop_t_b.ini" dictionary.
DemoFiles WriteDemoFiles(const std::string& directory, const std::string& plugin,
                         std::uint16_t simulator_port);

}  // namespace loophost
