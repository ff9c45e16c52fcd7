#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host_program/report/input_captions.h"
#include "host_program/report/report_series.h"

namespace loophost {

// An alarm or change report, marked on the chart at the time it was stored.
struct ChartMarker {
  enum class Kind { kRaised, kCleared, kThreshold, kChangeReport };  // also the marks' row
  std::int64_t time = 0;
  Kind kind = Kind::kRaised;
  std::string text;  // told by the marker's tooltip
};

// Each value line's colour, in element order; the legend uses the same.
extern const std::array<const char*, kValueCount> kLineColours;

// One inline SVG chart of some of a device's values (the group's inputs,
// element indexes): a path per value (class "line", data-input the analog-input
// number), a grey band per gap (class "gap"), a marker per alarm or change
// report (class "marker"), a value axis on round numbers over those values,
// titled by the unit as shown ("°C"; its name is the chart's data-unit)
// unless it has none, and a local time axis. No script, no external file.
std::string ChartSvg(const DeviceSeries& series, const std::vector<ChartMarker>& markers,
                     const UnitGroup& group);

// Text safe inside an XML element or a quoted attribute.
std::string EscapeXml(const std::string& text);

}  // namespace loophost
