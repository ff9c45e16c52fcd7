#include "host_program/trial/demo_files.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "host_program/trial/demo_dictionary.h"

namespace loophost {
namespace {

constexpr unsigned kDemoDataId = 1001;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffered text, so a write that fails only then, as on a full disk, still
  // shows in the test below.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string MakeDemoDirectory(const std::string& requested) {
  if (!requested.empty()) {
    std::error_code error;
    // With an error code the call does not throw its own exception, so the caller gets the
    // runtime_error that names the directory.
    std::filesystem::create_directories(requested, error);
    if (error || !std::filesystem::is_directory(requested))
      throw std::runtime_error("cannot make demo directory " + requested);
    return std::filesystem::absolute(requested).lexically_normal().string();
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/loophost-demo-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy that ends in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot make a demo directory like " + pattern);
  return buffer.data();
}

Json::Value LoopDeviceConfig(const LoopDeviceSetup& setup) {
  Json::Value config(Json::objectValue);
  // Appending to a member that does not exist yet makes it an array, here with one element.
  config["plugins"].append(setup.plugin);
  config["working_directory"] = setup.working_directory;
  config["history_db"] = setup.history_db;
  config["bacnet"]["timeout_ms"] = setup.timeout_ms;
  Json::Value device(Json::objectValue);
  device["model"] = "zelk_loop_t_b";
  device["data_id"] = setup.data_id;
  device["peer_address"] = "127.0.0.1:" + std::to_string(setup.peer_port);
  device["settings"]["appSetting"]["b_mode"] = 1;
  config["devices"].append(device);
  return config;
}

DemoFiles WriteDemoFiles(const std::string& directory, const std::string& plugin,
                         std::uint16_t simulator_port) {
  DemoFiles files{directory,
                  directory + "/config.json",
                  directory + "/history.db",
                  directory + "/reports.jsonl",
                  directory + "/plugin.log",
                  directory + "/report.html"};
  std::filesystem::create_directories(directory + "/ini");
  WriteFile(directory + "/ini/zelk_loop_t_b.ini", kDemoDictionary);

  Json::Value config =
      LoopDeviceConfig({plugin, directory, files.history_db, simulator_port, kDemoDataId, 1000});
  config["devices"][0]["settings"]["thresholdSetting"] = Json::Value(Json::objectValue);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  WriteFile(files.config, Json::writeString(writer, config) + "\n");
  return files;
}

}  // namespace loophost
