#include "host_program/commission/commission_text.h"

#include <json/json.h>

#include <cstdio>

#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/reliability_names.h"
#include "host_program/text/display_width.h"
#include "host_program/text/float_text.h"
#include "host_program/text/terminal_text.h"

namespace loophost {
namespace {

// The empty indentation makes the writer put the whole document on one line, so a reader can take
// one line as one result.
std::string OneLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value) + "\n";
}

// Names the set flags in a fixed order, joined by commas: in_alarm and overridden give
// "in-alarm,overridden". No flag set gives "-".
std::string Flags(const bacnet::StatusFlags& flags) {
  std::string text;
  const std::pair<bool, const char*> named[] = {{flags.in_alarm, "in-alarm"},
                                                {flags.fault, "fault"},
                                                {flags.overridden, "overridden"},
                                                {flags.out_of_service, "out-of-service"}};
  for (const auto& flag : named)
    if (flag.first) text += (text.empty() ? "" : ",") + std::string(flag.second);
  return text.empty() ? "-" : text;
}

// Padded by display width, not bytes: a unit's symbol ("°C") or a name
// with "ü" is one column a character.
std::string Padded(std::string text, std::size_t width) {
  const std::size_t columns = DisplayWidth(text);
  if (columns < width) text.append(width - columns, ' ');
  return text + "  ";
}

}  // namespace

std::string SegmentationName(std::uint32_t segmentation) {
  static const char* const kNames[] = {"segmented-both", "segmented-transmit", "segmented-receive",
                                       "no-segmentation"};
  // The number from the I-Am is the index into the names, so their order must not change. 3 gives
  // "no-segmentation"; a value outside the table, such as 5, is shown as "5".
  return segmentation < 4 ? kNames[segmentation] : std::to_string(segmentation);
}

std::string DiscoveryText(const bacnet::Discovery& discovery) {
  std::string text;
  for (const bacnet::DiscoveredDevice& device : discovery.devices)
    text += "device " + std::to_string(device.i_am.device_instance) + "  " + device.address.ToString() +
            "  vendor " + std::to_string(device.i_am.vendor_id) + "  max-apdu " +
            std::to_string(device.i_am.max_apdu) + "  " + SegmentationName(device.i_am.segmentation) + "\n";
  text += std::to_string(discovery.devices.size()) + " device(s), " + std::to_string(discovery.malformed) +
          " malformed datagram(s)\n";
  return text;
}

std::string DiscoveryJson(const bacnet::Discovery& discovery) {
  Json::Value root(Json::objectValue);
  root["devices"] = Json::Value(Json::arrayValue);
  for (const bacnet::DiscoveredDevice& device : discovery.devices) {
    Json::Value entry(Json::objectValue);
    entry["device_instance"] = device.i_am.device_instance;
    entry["address"] = device.address.ToString();
    entry["vendor_id"] = device.i_am.vendor_id;
    entry["max_apdu"] = device.i_am.max_apdu;
    entry["segmentation"] = SegmentationName(device.i_am.segmentation);
    root["devices"].append(entry);
  }
  root["malformed"] = discovery.malformed;
  return OneLine(root);
}

std::string ProbeText(const std::string& peer, const std::vector<InputProbe>& probes) {
  std::string text = "probe of " + peer + "\n" + Padded("input", 9) + Padded("verdict", 34) +
                     Padded("value", 10) + Padded("name", 24) + Padded("units", 18) +
                     Padded("reliability", 18) + "status-flags\n";
  for (const InputProbe& probe : probes) {
    std::string verdict = VerdictText(probe.verdict);
    if (!probe.detail.empty()) verdict += " (" + probe.detail + ")";
    text += Padded("AI " + std::to_string(probe.instance), 9) + Padded(verdict, 34) +
            Padded(probe.present_value ? FloatText(*probe.present_value) : "-", 10) +
            Padded(TerminalText(probe.name.value_or("-")), 24) +
            Padded(probe.units ? bacnet::UnitsText(*probe.units) : "-", 18) +
            Padded(probe.reliability ? bacnet::ReliabilityName(*probe.reliability) : "-", 18) +
            (probe.status_flags ? Flags(*probe.status_flags) : "-") + "\n";
    for (const std::string& note : probe.notes) text += "         note: " + TerminalText(note) + "\n";
  }
  return text;
}

// Holds the same findings as the table, and out_of_service besides, which has no column there.
// Each input has the same keys whether or not its reads succeeded, so a reader needn't test for
// their presence.
std::string ProbeJson(const std::string& peer, const std::vector<InputProbe>& probes) {
  Json::Value root(Json::objectValue);
  root["peer"] = peer;
  root["inputs"] = Json::Value(Json::arrayValue);
  for (const InputProbe& probe : probes) {
    Json::Value entry(Json::objectValue);
    entry["instance"] = probe.instance;
    entry["verdict"] = VerdictText(probe.verdict);
    entry["detail"] = probe.detail;
    // A default Json::Value is null. Both branches are spelled as Json::Value because the
    // conditional operator needs a common type.
    entry["present_value"] = probe.present_value ? Json::Value(*probe.present_value) : Json::Value();
    entry["object_name"] = probe.name ? Json::Value(*probe.name) : Json::Value();
    entry["units"] = probe.units ? Json::Value(bacnet::UnitsName(*probe.units)) : Json::Value();
    entry["reliability"] =
        probe.reliability ? Json::Value(bacnet::ReliabilityName(*probe.reliability)) : Json::Value();
    // Null means the flags were not read, while "-" means they were read and none is set.
    entry["status_flags"] = probe.status_flags ? Json::Value(Flags(*probe.status_flags)) : Json::Value();
    entry["out_of_service"] = probe.out_of_service ? Json::Value(*probe.out_of_service) : Json::Value();
    entry["notes"] = Json::Value(Json::arrayValue);
    for (const std::string& note : probe.notes) entry["notes"].append(note);
    root["inputs"].append(entry);
  }
  return OneLine(root);
}

}  // namespace loophost
