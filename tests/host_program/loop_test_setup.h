#pragma once

#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_program/trial/demo_files.h"
#include "loop_record_layout.h"
#include "scratch_directory.h"
#include "simulator_config.h"

// Seven distinct values, exact as float32, one per input in element order.
inline const std::vector<float> kInputValues = {1.5f, -2.25f, 1013.125f, 0.0f, 65.5f, -40.75f, 1.0e6f};

// The simulated field device answering the loop device's inputs with kInputValues.
inline bacnet::SimulatorConfig FixedInputsSimulator() {
  bacnet::SimulatorConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  config.inputs.clear();
  for (unsigned k = 0; k < loop_layout::kValueCount; ++k)
    config.inputs[loop_layout::InputInstance(k)] = bacnet::ValueBehaviour::Constant(kInputValues[k]);
  return config;
}

// One loop device at the simulator's port, a short BACnet timeout, the
// built plug-in and the history database in the scratch directory.
inline Json::Value LoopConfig(const ScratchDirectory& dir, std::uint16_t port, unsigned data_id = 4242) {
  return loophost::LoopDeviceConfig(
      {ZELK_PLUGIN_PATH, dir.Path(), dir.File("history.db"), port, data_id, 300});
}

inline std::string WriteConfig(const ScratchDirectory& dir, const Json::Value& config,
                               const std::string& name = "config.json") {
  const std::string path = dir.File(name);
  WriteWholeFile(path, Json::writeString(Json::StreamWriterBuilder(), config));
  return path;
}
