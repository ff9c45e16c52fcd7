#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/report/chart_svg.h"
#include "host_program/report/input_captions.h"
#include "host_program/report/report_series.h"

namespace loophost {

// The loop device's pass interval; more than two of them without a record
// is a gap.
constexpr std::int64_t kPassSeconds = 5;

struct AlarmCounts {
  std::size_t raised = 0;     // CheckThresholdBool, active
  std::size_t cleared = 0;    // CheckThresholdBool, not active
  std::size_t threshold = 0;  // CheckThreshold
  std::size_t change_reports = 0;
};

struct DeviceReport {
  std::string host;
  unsigned data_id = 0;
  std::string model;
  DeviceSeries series;
  std::vector<ChartMarker> markers;
  AlarmCounts alarms;
  std::size_t without_time = 0;  // entries with no record time, not charted
  PointLabels points;  // what its inputs said they measure
};

// The summaries' span a device's chart is read from, 0 for its raw entries:
// the summaries when the hour summaries inside the range count more
// records than a line draws point by point and the chart's buckets would be
// at least a span wide, so a span's minimum and maximum is what a bucket
// draws of it anyway; the summaries too where the range's raw entries are
// no longer kept (history_keep_raw); the hours where its minutes are no
// longer kept (history_keep_minute_summaries).
std::int64_t ChartSpan(HistoryReader& store, const HistoryDevice& device, const EntryFilter& filter);

// Every device with history in the selection, by host and data id (the
// same data id on two hosts is two devices), with its alarms
// and change reports of the same selection and its inputs' points. Reads
// each device's entries one at a time, or its summaries and the entries
// they do not cover (ChartSpan).
std::vector<DeviceReport> ReadDeviceReports(HistoryReader& store, const EntryFilter& filter,
                                            std::int64_t gap_seconds = 2 * kPassSeconds);

}  // namespace loophost
