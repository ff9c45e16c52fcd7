#include "host_program/report/html_report.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "host_program/record/record_decoding.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"
#include "replace_file.h"

namespace loophost {
namespace {

constexpr const char* kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; color: #222; margin: 24px; max-width: 1040px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 6px; border-top: 1px solid #ccc; padding-top: 16px; }
p.source, p.note { color: #555; margin: 4px 0; }
ul.legend { list-style: none; padding: 0; margin: 6px 0; display: flex; flex-wrap: wrap; gap: 4px 18px; }
ul.legend li { display: flex; align-items: center; gap: 6px; }
ul.legend .swatch { display: inline-block; width: 18px; height: 3px; }
ul.legend .mark { display: inline-block; width: 0; height: 12px; border-left: 2px dashed; }
svg.chart { display: block; max-width: 100%; height: auto; }
svg.chart .plot { fill: #fff; stroke: #999; }
svg.chart .grid { stroke: #e4e4e4; }
svg.chart .gap { fill: #d8d8d8; }
svg.chart .tick { font-size: 11px; fill: #444; }
svg.chart .tick.value { text-anchor: end; dominant-baseline: middle; }
svg.chart .tick.time { text-anchor: middle; }
svg.chart .axis-title { font-size: 12px; fill: #444; text-anchor: middle; }
svg.chart + svg.chart { margin-top: 8px; }
svg.chart .line { fill: none; stroke-width: 2; stroke-linejoin: round; }
svg.chart .marker line { stroke-width: 1.5; stroke-dasharray: 4 3; }
.raised { stroke: #c00000; fill: #c00000; color: #c00000; }
.cleared { stroke: #008000; fill: #008000; color: #008000; }
.threshold { stroke: #b8860b; fill: #b8860b; color: #b8860b; }
.change { stroke: #0050c0; fill: #0050c0; color: #0050c0; }
table { border-collapse: collapse; margin: 10px 0; }
th, td { border: 1px solid #ccc; padding: 3px 10px; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
th { background: #f2f2f2; }
div.tables { display: flex; flex-wrap: wrap; gap: 24px; align-items: flex-start; }
)css";

std::string Duration(std::int64_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  const auto exact = static_cast<double>(seconds);
  if (seconds < 7200) return FixedText(exact / 60, 1) + " min";
  if (seconds < 172800) return FixedText(exact / 3600, 1) + " h";
  return FixedText(exact / 86400, 1) + " days";
}

std::string ValueText(float value) { return std::isnan(value) ? "–" : ReadingText(value); }

std::string Row(const std::string& name, const std::string& value, const std::string& cls = "number") {
  return "<tr><th>" + EscapeXml(name) + "</th><td class=\"" + cls + "\">" + EscapeXml(value) + "</td></tr>";
}

// Names and units are the devices' text: escaped like any.
std::string Legend(const DeviceReport& device) {
  std::string html = "<ul class=\"legend\">";
  for (unsigned k = 0; k < kValueCount; ++k)
    html += std::string("<li data-input=\"") + std::to_string(InputInstance(k)) +
            "\"><span class=\"swatch\" style=\"background:" + kLineColours[k] + "\"></span>" +
            EscapeXml(InputCaption(k, device.points)) + "</li>";
  html +=
      "<li><span class=\"mark raised\"></span>alarm raised</li>"
      "<li><span class=\"mark cleared\"></span>alarm cleared</li>"
      "<li><span class=\"mark threshold\"></span>threshold check</li>"
      "<li><span class=\"mark change\"></span>change report</li></ul>";
  return html;
}

std::string SummaryTable(const DeviceReport& device) {
  const DeviceSeries& series = device.series;
  std::int64_t without_records = 0;
  for (const Gap& gap : series.gaps) without_records += gap.to - gap.from;
  std::string html = "<table class=\"summary\"><tbody>";
  html += Row("first record", series.records ? LocalTextWithOffset(series.first) : "–", "time");
  html += Row("last record", series.records ? LocalTextWithOffset(series.last) : "–", "time");
  html += Row("records", std::to_string(series.records));
  if (device.without_time > 0)
    html += Row("entries without a record time", std::to_string(device.without_time));
  html += Row("gaps (over " + std::to_string(2 * kPassSeconds) + " s without a record)",
              std::to_string(series.gaps.size()));
  if (!series.gaps.empty()) html += Row("time in gaps", Duration(without_records));
  html += Row("alarms raised", std::to_string(device.alarms.raised));
  html += Row("alarms cleared", std::to_string(device.alarms.cleared));
  html += Row("threshold checks", std::to_string(device.alarms.threshold));
  html += Row("change reports", std::to_string(device.alarms.change_reports));
  html += "</tbody></table>";

  html +=
      "<table class=\"values\"><thead><tr><th>input</th><th>min</th><th>max</th><th>last</th>"
      "</tr></thead><tbody>";
  for (unsigned k = 0; k < kValueCount; ++k) {
    const ValueSummary& value = series.values[k];
    html += "<tr data-input=\"" + std::to_string(InputInstance(k)) + "\"><th>" +
            EscapeXml(InputCaption(k, device.points)) + "</th><td class=\"number min\">" +
            ValueText(value.min) + "</td><td class=\"number max\">" + ValueText(value.max) +
            "</td><td class=\"number last\">" + ValueText(value.last) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

// One chart per unit, so each value axis is in one unit.
std::string Charts(const DeviceReport& device) {
  std::string html;
  for (const UnitGroup& group : GroupByUnit(device.points))
    html += ChartSvg(device.series, device.markers, group) + "\n";
  return html;
}

std::string Note(const DeviceSeries& series) {
  if (series.bucket_seconds == 0) return "Every record is drawn; grey bands are gaps.";
  const std::string source = series.summary_span == 0    ? ""
                             : series.summary_span == 60 ? ", read from the minute summaries"
                                                         : ", read from the hour summaries";
  return "Each line shows the lowest and highest value of every " + Duration(series.bucket_seconds) + " (" +
         std::to_string(series.records) + " records" + source + "); grey bands are gaps.";
}

// Names only the filters that are set and returns an empty text when none is. The host is raw
// here; the caller escapes the whole source line.
std::string Selection(const EntryFilter& filter) {
  std::string text;
  if (filter.host) text += " · host " + *filter.host;
  if (filter.data_id) text += " · device " + std::to_string(*filter.data_id);
  if (filter.from) text += " · from " + LocalTextWithOffset(*filter.from);
  if (filter.to) text += " · to " + LocalTextWithOffset(*filter.to);
  return text;
}

// An id attribute unique per host and data id: bytes other than letters,
// digits, '.' and '-' as "_XX".
std::string SectionId(const DeviceReport& device) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string id = "device-";
  for (const char c : device.host) {
    // The unsigned value is needed twice: std::isalnum is undefined for negative arguments, and
    // the shift below must give an index from 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '.' || c == '-') {
      id += c;
    } else {
      // '_' is itself encoded, so an escape can't be mistaken for part of a host name: "plc_1"
      // with data id 7 becomes "device-plc_5F1-7".
      id += '_';
      id += kHex[byte >> 4];
      id += kHex[byte & 0xf];
    }
  }
  // Without a host there is no second dash: data id 7 alone gives "device-7".
  if (!device.host.empty()) id += '-';
  return id + std::to_string(device.data_id);
}

// A device known only by its summaries (raw rows past keeping) has no model to name.
std::string Heading(const DeviceReport& device) {
  return "Device " + std::to_string(device.data_id) +
         (device.model.empty() ? "" : " (" + device.model + ")") +
         (device.host.empty() ? "" : " on " + device.host);
}

}  // namespace

std::string HtmlReport(const ReportSource& source, const std::vector<DeviceReport>& devices) {
  std::string html =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\"/>\n<meta name=\"viewport\" content=\"width=device-width\"/>\n"
      "<title>loophost history report</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>History report</h1>\n<p class=\"source\">" +
      EscapeXml(source.database + Selection(source.filter) + " · made " + source.made_at + " (local time)") +
      "</p>\n";
  if (devices.empty()) html += "<p class=\"note\">No history entries in the selection.</p>\n";
  for (const DeviceReport& device : devices) {
    html += "<section class=\"device\" id=\"" + SectionId(device) + "\" data-host=\"" +
            EscapeXml(device.host) + "\" data-data-id=\"" + std::to_string(device.data_id) + "\">\n<h2>" +
            EscapeXml(Heading(device)) + "</h2>\n" + Legend(device) + "\n" + Charts(device) +
            "<p class=\"note\">" + EscapeXml(Note(device.series)) + "</p>\n<div class=\"tables\">" +
            SummaryTable(device) + "</div>\n</section>\n";
  }
  return html + "</body>\n</html>\n";
}

void WriteHtmlReport(HistoryReader& store, const std::string& database, const EntryFilter& filter,
                     const std::string& html) {
  const std::string page = HtmlReport({database, filter, LocalTextWithOffset(std::time(nullptr))},
                                      ReadDeviceReports(store, filter));
  try {
    ReplaceFile(html, page);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("the report: ") + error.what());
  }
}

}  // namespace loophost
