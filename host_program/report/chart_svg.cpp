#include "host_program/report/chart_svg.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "host_program/report/axis_ticks.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"
#include "utf8_check.h"

namespace loophost {

const std::array<const char*, kValueCount> kLineColours = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                                           "#8c564b", "#e377c2", "#17becf"};

namespace {

// SVG user units. The margins leave a plot of 912 by 344, with its top at y 44 and its bottom at y
// 388.
constexpr double kWidth = 1000;
constexpr double kHeight = 436;
constexpr double kLeft = 72;
constexpr double kRight = 16;
constexpr double kTop = 44;  // room for four rows of markers
constexpr double kBottom = 48;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;

std::string Number(double value) { return FixedText(value, 1); }

struct Scale {
  std::int64_t from;
  std::int64_t to;
  ValueAxis axis;

  double X(std::int64_t time) const {
    return kLeft + kPlotWidth * static_cast<double>(time - from) / static_cast<double>(to - from);
  }
  double Y(double value) const { return kTop + kPlotHeight * (axis.high - value) / (axis.high - axis.low); }
};

Scale MakeScale(const DeviceSeries& series, const std::vector<unsigned>& inputs) {
  double min = NAN, max = NAN;
  for (const unsigned k : inputs) {
    const ValueSummary& value = series.values[k];
    if (std::isnan(value.min)) continue;
    min = std::isnan(min) ? value.min : std::min<double>(min, value.min);
    max = std::isnan(max) ? value.max : std::max<double>(max, value.max);
  }
  std::int64_t from = series.first, to = series.last;
  if (to <= from) {  // one record: a minute around it
    from -= 30;
    to = from + 60;
  }
  return {from, to, MakeValueAxis(min, max, 6)};
}

std::string ValueGrid(const Scale& scale) {
  std::string svg;
  for (const double tick : scale.axis.ticks) {
    const std::string y = Number(scale.Y(tick));
    svg += "<line class=\"grid\" x1=\"" + Number(kLeft) + "\" y1=\"" + y + "\" x2=\"" +
           Number(kLeft + kPlotWidth) + "\" y2=\"" + y + "\"/>";
    // The y is the grid line's own; the page's style centres the text on it and ends it 6 units
    // left of the plot.
    svg += "<text class=\"tick value\" x=\"" + Number(kLeft - 6) + "\" y=\"" + y + "\">" +
           TickText(tick, scale.axis.decimals) + "</text>";
  }
  return svg;
}

std::string TimeGrid(const Scale& scale) {
  std::string svg;
  const std::string bottom = Number(kTop + kPlotHeight);
  for (const TimeTick& tick : MakeTimeTicks(scale.from, scale.to, 9)) {
    const std::string x = Number(scale.X(tick.time));
    svg += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + Number(kTop) + "\" x2=\"" + x + "\" y2=\"" +
           bottom + "\"/>";
    svg += "<text class=\"tick time\" x=\"" + x + "\" y=\"" + Number(kTop + kPlotHeight + 16) + "\">" +
           EscapeXml(tick.label) + "</text>";
    if (!tick.date.empty())
      svg += "<text class=\"tick time\" x=\"" + x + "\" y=\"" + Number(kTop + kPlotHeight + 32) + "\">" +
             EscapeXml(tick.date) + "</text>";
  }
  return svg;
}

// Gaps closer than a pixel share one band.
std::string GapBands(const DeviceSeries& series, const Scale& scale) {
  std::string svg;
  double band_from = 0, band_to = -1;
  std::size_t count = 0;
  const auto flush = [&]() {
    if (count == 0) return;
    const double width = std::max(1.0, band_to - band_from);
    svg += "<rect class=\"gap\" x=\"" + Number(band_from) + "\" y=\"" + Number(kTop) + "\" width=\"" +
           Number(width) + "\" height=\"" + Number(kPlotHeight) + "\"><title>" +
           (count == 1 ? std::string("no records") : std::to_string(count) + " gaps") + "</title></rect>";
    count = 0;
  };
  for (const Gap& gap : series.gaps) {
    const double from = scale.X(gap.from), to = scale.X(gap.to);
    if (count > 0 && from > band_to + 1) flush();
    if (count == 0) band_from = from;
    band_to = std::max(band_to, to);
    ++count;
  }
  flush();
  return svg;
}

// The unit along the value axis, read upwards.
std::string AxisTitle(const std::string& unit) {
  if (unit.empty()) return "";
  const std::string x = Number(14), y = Number(kTop + kPlotHeight / 2);
  return "<text class=\"axis-title\" x=\"" + x + "\" y=\"" + y + "\" transform=\"rotate(-90 " + x + " " + y +
         ")\">" + EscapeXml(unit) + "</text>";
}

std::string Lines(const DeviceSeries& series, const Scale& scale, const std::vector<unsigned>& inputs) {
  std::string svg;
  for (const unsigned k : inputs) {
    std::string d;
    for (const LinePoint& point : series.lines[k])
      d += (point.starts_segment ? "M" : "L") + Number(scale.X(point.time)) + " " +
           Number(scale.Y(point.value));
    svg += "<path class=\"line\" data-input=\"" + std::to_string(InputInstance(k)) + "\" stroke=\"" +
           kLineColours[k] + "\" d=\"" + d + "\"/>";
  }
  return svg;
}

// These names are the classes that the page's style and legend use; a change here needs the same
// change there.
const char* KindClass(ChartMarker::Kind kind) {
  switch (kind) {
    case ChartMarker::Kind::kRaised: return "raised";
    case ChartMarker::Kind::kCleared: return "cleared";
    case ChartMarker::Kind::kThreshold: return "threshold";
    case ChartMarker::Kind::kChangeReport: return "change";
  }
  return "";
}

// Markers of one kind in one pixel column share a mark; its tooltip lists
// the first few.
std::string Markers(const std::vector<ChartMarker>& markers, const Scale& scale) {
  struct Mark {
    std::string texts;
    std::size_t count = 0;
  };
  std::map<std::pair<long, int>, Mark> marks;
  for (const ChartMarker& marker : markers) {
    if (marker.time < scale.from || marker.time > scale.to) continue;
    Mark& mark = marks[{std::lround(scale.X(marker.time)), static_cast<int>(marker.kind)}];
    if (++mark.count <= 5)
      mark.texts += (mark.count > 1 ? "\n" : "") + marker.text;
    else if (mark.count == 6)
      mark.texts += "\n…";
  }
  std::string svg;
  for (const auto& [key, mark] : marks) {
    const auto kind = static_cast<ChartMarker::Kind>(key.second);
    const std::string x = Number(static_cast<double>(key.first));
    // One row of marks per kind, so marks at one time never hide each other.
    const double tip = kTop - 2 - 10 * static_cast<double>(key.second);
    svg += std::string("<g class=\"marker ") + KindClass(kind) + "\"><title>" + EscapeXml(mark.texts) +
           "</title><line x1=\"" + x + "\" y1=\"" + Number(kTop) + "\" x2=\"" + x + "\" y2=\"" +
           Number(kTop + kPlotHeight) + "\"/><path d=\"M" + x + " " + Number(tip) + "l-5 -8h10z\"/></g>";
  }
  return svg;
}

}  // namespace

// Device texts may hold what XML cannot carry: control characters, the
// non-characters U+FFFE and U+FFFF and broken UTF-8 become U+FFFD, so the
// page always parses.
std::string EscapeXml(const std::string& text) {
  std::string escaped;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    const char c = text[at];
    const bool control =
        length == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    const bool non_character =
        length == 3 && (text.compare(at, 3, "\xef\xbf\xbe") == 0 || text.compare(at, 3, "\xef\xbf\xbf") == 0);
    if (length == 0 || control || non_character) {
      escaped += "\xef\xbf\xbd";
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.append(text, at, length);
    }
    at += length;
  }
  return escaped;
}

std::string ChartSvg(const DeviceSeries& series, const std::vector<ChartMarker>& markers,
                     const UnitGroup& group) {
  const std::string& unit = group.unit;
  const std::vector<unsigned>& inputs = group.inputs;
  const Scale scale = MakeScale(series, inputs);
  const std::string size = "0 0 " + Number(kWidth) + " " + Number(kHeight);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"" + size + "\" width=\"" +
         Number(kWidth) + "\" height=\"" + Number(kHeight) + "\"" +
         (unit.empty() ? "" : " data-unit=\"" + EscapeXml(unit) + "\"") + ">" + AxisTitle(group.shown) +
         "<rect class=\"plot\" x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" +
         Number(kPlotWidth) + "\" height=\"" + Number(kPlotHeight) + "\"/>" + GapBands(series, scale) +
         ValueGrid(scale) + TimeGrid(scale) + Lines(series, scale, inputs) + Markers(markers, scale) +
         "</svg>";
}

}  // namespace loophost
