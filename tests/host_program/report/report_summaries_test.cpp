#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/report/html_report.h"
#include "host_program/report/report_data.h"
#include "loop_record.h"
#include "scratch_directory.h"
#include "time_zone.h"
#include "received_record.h"

namespace {

using loophost::DeviceReport;
using loophost::DeviceSeries;

constexpr std::int64_t kStart = 1766300400;  // 2025-12-21 07:00:00Z, an hour's start
constexpr std::int64_t kGapRule = 100;       // records every 30 s: a gap is over 100 s without one

// Writes one device's records at the given times through the store, input
// 4 a spike of 500 at `spike`, and one alarm.
void Write(const std::string& path, const std::vector<std::int64_t>& times, std::int64_t spike = -1) {
  const auto store = loophost::OpenHistoryForWriting(path, "desk");
  store->Begin(100);
  for (const std::int64_t at : times) {
    float values[7];
    for (unsigned k = 0; k < 7; ++k) values[k] = static_cast<float>(10 * k + std::sin(at * 0.001 + k));
    if (at == spike) values[4] = 500;
    const std::vector<unsigned char> record = LoopRecordBytes(1001, values, at);
    store->AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record.data(), 39));
  }
  loophost::AlarmEntry alarm;
  alarm.kind = "change_report";
  alarm.data_id = 1001;
  alarm.model = "zelk_loop_t_b";
  alarm.signal = "loop_input_1";
  store->AddAlarm(alarm);
  store->Commit();
}

std::vector<std::int64_t> Every(std::int64_t step, std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> times;
  for (std::int64_t at = from; at < to; at += step) times.push_back(at);
  return times;
}

DeviceReport ReportOf(const std::string& path, std::int64_t gap_rule = kGapRule) {
  const auto store = loophost::OpenHistoryForReading(path);
  std::vector<DeviceReport> reports = loophost::ReadDeviceReports(*store, {}, gap_rule);
  EXPECT_EQ(reports.size(), 1u);
  return reports.empty() ? DeviceReport{} : std::move(reports[0]);
}

// The same history without its summaries: read from the raw rows.
std::string WithoutSummaries(const ScratchDirectory& dir, const std::string& path) {
  const std::string copy = dir.File("raw.db");
  {
    loophost::SqliteDatabase db(path, loophost::SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::filesystem::copy_file(path, copy);
  loophost::SqliteDatabase(copy, loophost::SqliteDatabase::Mode::kReadWriteCreate).Execute("DELETE FROM summaries");
  return copy;
}

// The report of `times` written through the store and then `deletion` run
// on the file, beside the picture of the same history from its raw rows
// before the deletion.
struct ReportsAround {
  DeviceReport raw, report;
};
ReportsAround ReportAfter(const std::vector<std::int64_t>& times, const std::string& deletion) {
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  Write(path, times);
  ReportsAround both;
  both.raw = ReportOf(WithoutSummaries(dir, path));
  loophost::SqliteDatabase(path, loophost::SqliteDatabase::Mode::kReadWriteCreate).Execute(deletion.c_str());
  both.report = ReportOf(path);
  return both;
}

void ExpectTheSameExtremes(const DeviceSeries& series, const DeviceSeries& raw) {
  for (unsigned k = 0; k < loophost::kValueCount; ++k) {
    EXPECT_EQ(series.values[k].min, raw.values[k].min) << k;
    EXPECT_EQ(series.values[k].max, raw.values[k].max) << k;
  }
}

bool HasPoint(const DeviceSeries& series, unsigned k, std::int64_t time, float value) {
  for (const loophost::LinePoint& point : series.lines[k])
    if (point.time == time && point.value == value) return true;
  return false;
}

// 36 hours at one record per 30 s: the chart's buckets are over a minute
// wide, so it is read from the minute summaries, and it shows what the raw
// rows show: the spike of one record inside a minute at its time, the
// 20-minute stretch without records as a gap, the same count, extremes and
// last values, buckets and alarms.
TEST(ReportFromSummaries, DrawsTheSamePictureAsTheRawRowsSpikesAndGapsIncluded) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  std::vector<std::int64_t> times;
  for (const std::int64_t at : Every(30, kStart + 7, kStart + 36 * 3600))
    if (at < kStart + 50000 || at >= kStart + 51200) times.push_back(at);
  const std::int64_t spike = kStart + 7 + 680 * 30;  // 7 s into a minute
  Write(path, times, spike);
  const DeviceReport summarised = ReportOf(path);
  const DeviceReport raw = ReportOf(WithoutSummaries(dir, path));
  EXPECT_EQ(summarised.series.summary_span, 60);
  EXPECT_EQ(raw.series.summary_span, 0);
  for (const DeviceReport* report : {&summarised, &raw}) {
    const DeviceSeries& series = report->series;
    SCOPED_TRACE(series.summary_span);
    EXPECT_EQ(series.records, times.size());
    EXPECT_EQ(series.bucket_seconds, raw.series.bucket_seconds);
    EXPECT_GE(series.bucket_seconds, 60);
    EXPECT_TRUE(HasPoint(series, 4, spike, 500.0f));
    EXPECT_EQ(series.values[4].max, 500.0f);
    ASSERT_EQ(series.gaps.size(), 1u);
    // Its ends as near as the summaries know them: within their minutes.
    EXPECT_NEAR(static_cast<double>(series.gaps[0].from), static_cast<double>(raw.series.gaps[0].from), 60);
    EXPECT_NEAR(static_cast<double>(series.gaps[0].to), static_cast<double>(raw.series.gaps[0].to), 60);
    EXPECT_EQ(series.first, times.front());
    EXPECT_EQ(series.last, times.back());
    ExpectTheSameExtremes(series, raw.series);
    for (unsigned k = 0; k < loophost::kValueCount; ++k) EXPECT_EQ(series.values[k].last, raw.series.values[k].last) << k;
    EXPECT_EQ(report->model, "zelk_loop_t_b");
    EXPECT_EQ(report->markers.size(), 1u);
    EXPECT_EQ(report->alarms.change_reports, 1u);
  }
  // The line breaks at the gap in both.
  const auto breaks = [](const DeviceSeries& series) {
    std::size_t starts = 0;
    for (const loophost::LinePoint& point : series.lines[0]) starts += point.starts_segment ? 1 : 0;
    return starts;
  };
  EXPECT_EQ(breaks(summarised.series), 2u);
  EXPECT_EQ(breaks(raw.series), 2u);
}

// Raw rows up to 4000 summarised records, summaries above, and then only
// where the buckets are at least a span wide; every record counted either
// way, and the gaps the raw rows show, also one inside two hours' summaries.
TEST(ReportFromSummaries, SwitchesToTheSummariesAboveWhatALineDrawsPointByPoint) {
  const TimeZoneScope zone("Europe/Berlin");
  const auto closed_hours = [](std::int64_t step, std::int64_t hours, std::size_t left_out) {
    std::vector<std::int64_t> times = Every(step, kStart, kStart + hours * 3600);
    times.erase(times.begin() + 1000, times.begin() + 1000 + static_cast<std::ptrdiff_t>(left_out));
    times.push_back(kStart + hours * 3600 + 1);  // in the next hour: closes the last
    return times;
  };
  // Every 30 min, one record 20 min late: 50 min without one, across an
  // hour's end, where both hours have records.
  std::vector<std::int64_t> late = closed_hours(1800, 2001, 0);
  late[2001] += 1200;
  const struct {
    const char* what;
    std::vector<std::int64_t> times;
    std::int64_t gap_rule;
    std::int64_t span;
  } cases[] = {
      // 34 hours of 120 records: 4080, less those left out, in hour summaries.
      {"4000 summarised records", closed_hours(30, 34, 80), kGapRule, 0},
      {"4001 summarised records", closed_hours(30, 34, 79), kGapRule, 60},
      {"6 hours every 5 s: buckets under a minute", closed_hours(5, 6, 0), kGapRule, 0},
      {"2001 hours every 30 min", closed_hours(1800, 2001, 0), 2000, 3600},
      {"the same with one 50-min gap", late, 2000, 3600},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    ScratchDirectory dir;
    const std::string path = dir.File("history.db");
    Write(path, one.times);
    const DeviceReport report = ReportOf(path, one.gap_rule);
    const DeviceReport raw = ReportOf(WithoutSummaries(dir, path), one.gap_rule);
    EXPECT_EQ(report.series.summary_span, one.span);
    EXPECT_EQ(report.series.records, one.times.size());
    EXPECT_GT(report.series.bucket_seconds, 0);
    EXPECT_EQ(report.series.gaps.size(), raw.series.gaps.size());
  }
}

// Three days every 30 s, read from minutes while they are all kept; with
// the oldest minutes deleted (history_keep_minute_summaries), part of the
// first hour or more, the whole range is drawn from the hours: every
// record counted, the extremes and the gaps the raw rows show, but a
// 20-minute one only where its minutes tell it.
TEST(ReportFromSummaries, DrawsFromTheHoursWhereTheRangesMinutesAreDeleted) {
  const TimeZoneScope zone("Europe/Berlin");
  std::vector<std::int64_t> times;
  for (const std::int64_t at : Every(30, kStart + 7, kStart + 72 * 3600))
    if ((at < kStart + 10 * 3600 || at >= kStart + 12 * 3600 + 600) &&
        (at < kStart + 40 * 3600 + 100 || at >= kStart + 40 * 3600 + 1300))
      times.push_back(at);
  const struct {
    const char* what;
    std::int64_t minutes_until;  // minutes that ended by then are deleted
    std::int64_t span;
    std::size_t gaps;
  } cases[] = {
      {"every minute kept", kStart, 60, 2},
      {"half the first hour's minutes deleted", kStart + 1800, 3600, 2},
      {"a day and a half hour's deleted", kStart + 24 * 3600 + 1800, 3600, 2},
      {"all deleted", kStart + 73 * 3600, 3600, 1},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    const auto [raw, report] = ReportAfter(
        times, "DELETE FROM summaries WHERE span = 60 AND start_seconds + 60 <= " + std::to_string(one.minutes_until));
    EXPECT_EQ(report.series.summary_span, one.span);
    EXPECT_EQ(report.series.records, times.size());
    EXPECT_EQ(report.series.gaps.size(), one.gaps);
    EXPECT_EQ(raw.series.gaps.size(), 2u);
    ExpectTheSameExtremes(report.series, raw.series);
  }
}

// Three hours every 5 s: few enough records for the raw rows. Where
// retention has deleted the range's oldest raw rows, or all of them, the
// chart comes from the summaries with every summarised record, the same
// extremes and the gap; a device with no raw row left has no model to name.
TEST(ReportFromSummaries, DrawsFromTheSummariesWhereTheRawRowsAreNoLongerKept) {
  const TimeZoneScope zone("Europe/Berlin");
  std::vector<std::int64_t> times;
  for (const std::int64_t at : Every(5, kStart, kStart + 3 * 3600))
    if (at < kStart + 4000 || at >= kStart + 4600) times.push_back(at);
  times.push_back(kStart + 3 * 3600 + 1);  // in the next hour: closes the last
  const std::int64_t summarised = static_cast<std::int64_t>(times.size()) - 1;
  const struct {
    const char* what;
    std::int64_t raw_until;  // raw rows recorded before this are deleted
    std::int64_t span;
    std::int64_t records;
    const char* model;
  } cases[] = {
      {"every raw row kept", kStart, 0, summarised + 1, "zelk_loop_t_b"},
      {"the first hour's older half deleted", kStart + 1800, 60, summarised + 1, "zelk_loop_t_b"},
      {"all but the newest deleted", kStart + 3 * 3600 + 1, 60, summarised + 1, "zelk_loop_t_b"},
      {"all deleted", kStart + 4 * 3600, 60, summarised, ""},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    const auto [raw, report] =
        ReportAfter(times, "DELETE FROM history WHERE record_seconds < " + std::to_string(one.raw_until));
    EXPECT_EQ(report.series.summary_span, one.span);
    EXPECT_EQ(static_cast<std::int64_t>(report.series.records), one.records);
    EXPECT_EQ(report.series.gaps.size(), 1u);
    EXPECT_EQ(report.model, one.model);
    const std::string heading = std::string("<h2>Device 1001") + (*one.model ? " (zelk_loop_t_b)" : "") + " on desk</h2>";
    EXPECT_NE(loophost::HtmlReport({}, {report}).find(heading), std::string::npos) << heading;
    ExpectTheSameExtremes(report.series, raw.series);
  }
}

}  // namespace
