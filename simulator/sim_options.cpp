#include "sim_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/reliability_names.h"
#include "bacnet/codec/types.h"
#include "bacnet/transport/udp_endpoint.h"
#include "loop_record_layout.h"

namespace bacnet {
namespace {

// The usage text spells this limit out as 86400, so the two have to change together.
constexpr double kLongestRunSeconds = 86400.0;
// A name's reply must fit one datagram; longer than the host takes is allowed
// on purpose, to try the host with one.
constexpr std::size_t kLongestName = 1400;

// Takes decimal digits only, because strtoull alone would skip leading blanks and accept a sign.
// Ten digits at most keep the conversion from overflowing (9999999999 fits in 64 bits) and still
// leave room for 4294967295; leading zeros count towards the ten.
std::optional<unsigned long> ParseUnsigned(const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (value > max) return std::nullopt;
  return static_cast<unsigned long>(value);
}

std::optional<double> ParseDuration(const std::string& text) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // make a good number look bad.
  errno = 0;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end pointer must have reached the last character, or "10s" would pass as 10. strtod also
  // accepts "nan" and "inf"; NaN would slip through both comparisons, which are false for it,
  // hence the finite check.
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(seconds) ||
      seconds <= 0 || seconds > kLongestRunSeconds)
    return std::nullopt;
  return seconds;
}

// "late=1,duplicate=0.5": each kind once at most, the shares adding up to 100 at most.
bool ParseFaults(const std::string& text, RandomFaults& faults) {
  // A kind is erased once it has been read, so a second "late" is no longer found and the list is
  // refused. Shares are stored as they are read: after a false return, faults may hold part of the
  // list, and ParseSimOptions then gives up the whole options object.
  std::map<std::string, double*> kinds{{"late", &faults.late},
                                       {"duplicate", &faults.duplicate},
                                       {"corrupt", &faults.corrupt},
                                       {"foreign", &faults.foreign}};
  double total = 0;
  std::size_t start = 0;
  // With <= an empty text or a trailing comma still yields one empty item, which is refused. After
  // a proper last item start is past the size: "late=1" has 6 characters, end is 6, start becomes
  // 7 and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    const std::size_t equals = item.find('=');
    // Without a '=' the whole item is looked up, so a bare "late" is found as a kind; the test of
    // equals below is what refuses it.
    const auto kind = kinds.find(item.substr(0, equals));
    if (equals == std::string::npos || kind == kinds.end()) return false;
    const std::string number = item.substr(equals + 1);
    char* stop = nullptr;
    const double share = std::strtod(number.c_str(), &stop);
    // The range is tested in negated form so that NaN, which fails both comparisons, is refused as
    // well.
    if (number.empty() || stop != number.c_str() + number.size() || !(share >= 0 && share <= 100))
      return false;
    *kind->second = share;
    kinds.erase(kind);
    total += share;
    start = end + 1;
  }
  // RandomFault uses the shares as adjoining slices of a single draw from 0 to 100, so they cannot
  // exceed it together: late=60,duplicate=50 makes 110 and is refused.
  return total <= 100;
}

Decoded<SimOptions> Bad(const std::string& why) { return Decoded<SimOptions>::Fail(why); }

// "INSTANCE=REST" of a per-input option; nothing when malformed.
std::optional<std::pair<std::uint32_t, std::string>> InstanceAndValue(const std::string& text) {
  // Only the first '=' splits, so the rest may contain more of them: "5=A=B" gives 5 and "A=B".
  // The rest may also be empty; whether that is acceptable is left to the caller.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::optional<unsigned long> instance = ParseUnsigned(text.substr(0, equals), kMaxInstance);
  if (!instance) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(*instance), text.substr(equals + 1));
}

// A number of up to 32 bits (past an enumeration's end too, to try a host),
// or a name of the enumeration.
std::optional<std::uint32_t> NumberOrName(const std::string& text,
                                          std::optional<std::uint32_t> (*by_name)(const std::string&)) {
  // Digits are tried as a number first. A number past 32 bits, such as 4294967296, goes on to
  // by_name like any other word.
  if (const std::optional<unsigned long> number = ParseUnsigned(text, 0xFFFFFFFFul))
    return static_cast<std::uint32_t>(*number);
  return by_name(text);
}

// A per-input option names an input that is simulated, after every --value and --missing.
std::optional<std::string> UndescribedInput(const SimulatorConfig& config) {
  // The map is ordered, so the lowest such instance is the one reported.
  for (const auto& description : config.descriptions)
    if (config.inputs.count(description.first) == 0)
      return "analog input " + std::to_string(description.first) +
             " is described but not simulated (--value adds one)";
  return std::nullopt;
}

}  // namespace

std::string SimUsage() {
  using loop_layout::InputInstance;
  return "usage: bacnet_sim [options]\n"
         "A simulated BACnet/IP field device answering ReadProperty of present-value,\n"
         "object-name, units, status-flags, reliability and out-of-service for the analog\n"
         "inputs " +
         std::to_string(InputInstance(0)) + " to " +
         std::to_string(InputInstance(loop_layout::kValueCount - 1)) + " (step " +
         std::to_string(loop_layout::kInputStep) +
         "), its Device object's properties (object-list,\n"
         "names, vendor, protocol), Who-Is (global or for a range of instances) with\n"
         "I-Am, and, as a minimal BBMD, Register-Foreign-Device,\n"
         "Distribute-Broadcast-To-Network (taken as a broadcast to itself),\n"
         "Read-Broadcast-Distribution-Table and Read-Foreign-Device-Table.\n"
         "  --help, -h             this text\n"
         "  --version              the program's version\n"
         "  --bind ADDRESS         IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port PORT            UDP port (default 47808; 0 picks any free port)\n"
         "  --broadcast ADDRESS    also take broadcasts sent to ADDRESS on that port (e.g.\n"
         "                         127.255.255.255; shared with other devices)\n"
         "  --device-instance N    device object instance (default 22000)\n"
         "  --vendor-id N          vendor identifier in I-Am (default 0)\n"
         "  --value INSTANCE=SPEC  an analog input and its value, repeatable; SPEC is\n"
         "                         const:V | ramp:START,PER_S | sine:OFFSET,AMPL,PERIOD_S |\n"
         "                         script:V1,V2,... (one per read, repeating)\n"
         "  --missing INSTANCE     no such input (its reads answer unknown-object), repeatable\n"
         "  --name INSTANCE=TEXT   an input's object-name (default: the loop inputs' own,\n"
         "                         \"Analog input N\" for others)\n"
         "  --units INSTANCE=UNITS an input's units, a number or a name such as\n"
         "                         degrees-Celsius (default degrees-Celsius, no-units for others)\n"
         "  --reliability INSTANCE=R  an input's reliability, a number or a name such as\n"
         "                         over-range; other than no-fault-detected sets its fault flag\n"
         "  --out-of-service INSTANCE  the input is out of service, repeatable\n"
         "  --present-value-only   serve present-value alone (every other property answers\n"
         "                         unknown-property, as a device that describes nothing)\n"
         "  --refuse-foreign-devices   as a BBMD, refuse every Register-Foreign-Device\n"
         "                         (BVLC-Result NAK; accepted by default)\n"
         "  --forward-i-am INSTANCE=ADDRESS[:PORT]  as a BBMD, answer a distributed Who-Is\n"
         "                         for INSTANCE also with that device's I-Am, forwarded\n"
         "                         (Forwarded-NPDU) from ADDRESS (any, 0.0.0.0 too; port\n"
         "                         default 47808), as from a device behind it; repeatable\n"
         "  --faults SPEC          random faults in ReadProperty replies, SPEC a list of\n"
         "                         KIND=PERCENT with KIND late, duplicate, corrupt or\n"
         "                         foreign (from another port), e.g. late=1,duplicate=1\n"
         "  --late-ms N            how much later a late reply goes (default 1000)\n"
         "  --duration SECONDS     stop after this long (at most 86400; default: until\n"
         "                         SIGINT or SIGTERM)\n";
}

Decoded<SimOptions> ParseSimOptions(const std::vector<std::string>& arguments) {
  SimOptions options;
  options.config.port = kDefaultPort;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    if (name == "--refuse-foreign-devices") {
      options.config.refuse_foreign_devices = true;
      continue;
    }
    if (name == "--present-value-only") {
      options.config.present_value_only = true;
      continue;
    }
    if (i + 1 == arguments.size()) return Bad("missing value after " + name);
    const std::string& value = arguments[++i];
    if (name == "--bind") {
      options.config.bind_address = value;
    } else if (name == "--broadcast") {
      options.config.broadcast_address = value;
    } else if (name == "--port") {
      const std::optional<unsigned long> port = ParseUnsigned(value, 0xFFFF);
      if (!port) return Bad("bad port " + value);
      options.config.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--device-instance") {
      const std::optional<unsigned long> instance = ParseUnsigned(value, kMaxInstance);
      if (!instance) return Bad("bad device instance " + value);
      options.config.device_instance = static_cast<std::uint32_t>(*instance);
    } else if (name == "--value") {
      const std::size_t equals = value.find('=');
      const std::optional<unsigned long> instance = ParseUnsigned(value.substr(0, equals), kMaxInstance);
      if (equals == std::string::npos || !instance) return Bad("bad --value " + value);
      const Decoded<ValueBehaviour> behaviour = ParseValueBehaviour(value.substr(equals + 1));
      if (!behaviour) return Bad(behaviour.error());
      options.config.inputs[static_cast<std::uint32_t>(*instance)] = behaviour.value();
    } else if (name == "--vendor-id") {
      const std::optional<unsigned long> vendor = ParseUnsigned(value, 0xFFFF);
      if (!vendor) return Bad("bad vendor id " + value);
      options.config.vendor_id = static_cast<std::uint32_t>(*vendor);
    } else if (name == "--missing" || name == "--out-of-service") {
      const std::optional<unsigned long> instance = ParseUnsigned(value, kMaxInstance);
      if (!instance) return Bad("bad " + name + " " + value);
      const auto input = static_cast<std::uint32_t>(*instance);
      if (name == "--missing") {
        options.config.inputs.erase(input);
        options.config.descriptions.erase(input);
      } else {
        InputDescription description = DescriptionOf(options.config, input);
        description.out_of_service = true;
        options.config.descriptions[input] = description;
      }
    } else if (name == "--name" || name == "--units" || name == "--reliability") {
      const auto input = InstanceAndValue(value);
      if (!input) return Bad("bad " + name + " " + value + " (INSTANCE=...)");
      InputDescription description = DescriptionOf(options.config, input->first);
      if (name == "--name") {
        if (input->second.empty() || input->second.size() > kLongestName)
          return Bad("bad --name " + value + " (1 to " + std::to_string(kLongestName) + " octets)");
        description.name = input->second;
      } else {
        const std::optional<std::uint32_t> number =
            NumberOrName(input->second, name == "--units" ? UnitsByName : ReliabilityByName);
        if (!number) return Bad("bad " + name + " " + value);
        (name == "--units" ? description.units : description.reliability) = *number;
      }
      options.config.descriptions[input->first] = description;
    } else if (name == "--forward-i-am") {
      const auto device = InstanceAndValue(value);
      const std::optional<HostPort> origin =
          device ? SplitHostPort(device->second, kDefaultPort) : std::nullopt;
      const std::optional<Endpoint> address =
          origin ? NumericEndpoint(origin->host, origin->port) : std::nullopt;
      if (!address) return Bad("bad --forward-i-am " + value + " (INSTANCE=ADDRESS[:PORT])");
      options.config.forwarded_devices.push_back(
          ForwardedDevice{device->first, BipAddress{address->address, address->port}});
    } else if (name == "--faults") {
      if (!ParseFaults(value, options.config.random_faults)) return Bad("bad --faults " + value);
    } else if (name == "--late-ms") {
      const std::optional<unsigned long> late = ParseUnsigned(value, 600000);
      if (!late) return Bad("bad --late-ms " + value);
      options.config.random_faults.late_by = std::chrono::milliseconds(*late);
    } else if (name == "--duration") {
      options.duration_seconds = ParseDuration(value);
      if (!options.duration_seconds) return Bad("bad duration " + value);
    } else {
      return Bad("unknown option " + name);
    }
  }
  if (const std::optional<std::string> undescribed = UndescribedInput(options.config))
    return Bad(*undescribed);
  return Decoded<SimOptions>::Ok(options);
}

}  // namespace bacnet
