#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/engineering_units.h"
#include "value_behaviour.h"

namespace bacnet {

// Each input a loop device reads a slow sine around its own level.
std::map<std::uint32_t, ValueBehaviour> DefaultLoopInputs();

// What an input tells about itself besides its value.
struct InputDescription {
  std::string name;
  std::uint32_t units = kUnitsNoUnits;
  std::uint32_t reliability = 0;  // no-fault-detected
  bool out_of_service = false;
};

// The loop inputs' names, all in degrees-Celsius.
std::map<std::uint32_t, InputDescription> DefaultLoopDescriptions();

// Shares (percent, 0 to 100) of ReadProperty replies that get a fault at
// random, as a disturbed field network would; replies with a commanded fault
// get no other.
struct RandomFaults {
  double late = 0;       // sent `late_by` later
  double duplicate = 0;  // sent twice
  double corrupt = 0;    // last octet inverted
  double foreign = 0;    // sent from another port
  std::chrono::milliseconds late_by{1000};

  bool Any() const { return late > 0 || duplicate > 0 || corrupt > 0 || foreign > 0; }
};

// A device on the BBMD's own network whose I-Am the BBMD passes on to a
// foreign device as a Forwarded-NPDU naming the device's address; any
// address, to try a host with one that no device can have.
struct ForwardedDevice {
  std::uint32_t device_instance = 0;
  BipAddress origin;
};

struct SimulatorConfig {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  // Also listens here, on the same port, for broadcasts (a socket bound to a
  // unicast address receives none); empty: unicast only.
  std::string broadcast_address;
  std::uint32_t device_instance = 22000;
  std::uint32_t vendor_id = 0;
  // Analog-input instance to its present value.
  std::map<std::uint32_t, ValueBehaviour> inputs = DefaultLoopInputs();
  // An input without one is "Analog input N" in no-units.
  std::map<std::uint32_t, InputDescription> descriptions = DefaultLoopDescriptions();
  // Serves present-value alone: every other property is unknown-property,
  // as a device that describes nothing.
  bool present_value_only = false;
  RandomFaults random_faults;
  // As a BBMD: refuse every foreign device's registration (BVLC-Result NAK).
  bool refuse_foreign_devices = false;
  // As a BBMD: the devices a distributed Who-Is finds behind it.
  std::vector<ForwardedDevice> forwarded_devices;
};

InputDescription DescriptionOf(const SimulatorConfig& config, std::uint32_t instance);

}  // namespace bacnet
