#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "host_program/history/summaries/summaries.h"
#include "host_program/record/record_decoding.h"

namespace loophost {

// Up to this many records a chart line shows every point; above it, per
// time bucket the minimum and the maximum, so no spike is lost.
constexpr std::size_t kMaxPointsPerLine = 4000;
constexpr std::size_t kMaxBuckets = kMaxPointsPerLine / 2;

// A point of a chart line; `starts_segment` after a gap or a missing value.
struct LinePoint {
  std::int64_t time = 0;
  float value = 0.0f;
  bool starts_segment = false;
};

// A stretch without records, from the record before it to the one after.
struct Gap {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

struct ValueSummary {
  float min = std::numeric_limits<float>::quiet_NaN();  // NaN: no finite value
  float max = std::numeric_limits<float>::quiet_NaN();
  float last = std::numeric_limits<float>::quiet_NaN();  // of the last record
};

struct DeviceSeries {
  std::size_t records = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::vector<Gap> gaps;
  std::array<ValueSummary, kValueCount> values;
  std::array<std::vector<LinePoint>, kValueCount> lines;
  // 0 when the lines hold every record; else the buckets' width, and every
  // line holds two points (minimum and maximum, in time order) a bucket.
  std::int64_t bucket_seconds = 0;
  // 0 when read from the records alone; else the length of the spans whose
  // stored summaries stood in for most of them.
  std::int64_t summary_span = 0;
};

// The gaps the spans of length `span` starting at `starts` (in time order)
// tell for sure: between spans further apart than `gap_seconds`, from the
// end of one to the start of the next.
std::vector<Gap> SpanGaps(const std::vector<std::int64_t>& starts, std::int64_t span, std::int64_t gap_seconds);

// Takes one device's records in storage order and keeps what its chart and
// summary need, in memory bounded by kMaxPointsPerLine whatever the count.
class SeriesBuilder {
 public:
  // A stretch longer than `gap_seconds` without a record is a gap.
  explicit SeriesBuilder(std::int64_t gap_seconds) : gap_seconds_(gap_seconds) {}

  void Add(std::int64_t time, const std::array<float, kValueCount>& values);
  // A span's stored summary in place of its records, given in time order
  // with them: its records are counted, its inputs' minimum and maximum go
  // into the buckets at their own times, and the lines are drawn from the
  // buckets whatever the count. From summaries a gap is known only where
  // the records around a span are further from it than `gap_seconds`
  // (a whole span without records at the least); its ends are the nearest
  // times the summaries know. `finer_gaps`, when given, are the gaps that
  // end within this span as shorter spans tell them (SpanGaps), and stand
  // for those between this span and the summary before it.
  void AddSummary(const SpanSummary& summary, const std::vector<Gap>* finer_gaps = nullptr);
  DeviceSeries Finish() const;

 private:
  struct Sample {
    std::int64_t time;
    std::array<float, kValueCount> values;
    bool after_gap;
  };
  struct Extreme {
    float value = std::numeric_limits<float>::quiet_NaN();
    std::int64_t time = 0;
  };
  struct Bucket {
    std::int64_t index = 0;
    bool after_gap = false;
    std::array<Extreme, kValueCount> min, max;
  };

  // The bucket of a record at `time`, a new one after the last when needed.
  Bucket& BucketAt(std::int64_t time, bool after_gap);
  void AddToBuckets(const Sample& sample);
  void WidenBuckets();
  // Records after the last one seen at `time` come after a gap: says so
  // and notes the gap up to `next`.
  bool GapBefore(std::int64_t time, std::int64_t next);

  const std::int64_t gap_seconds_;
  std::int64_t reach_ = 0;  // the latest time the last record may have had
  bool after_summary_ = false;  // the last thing added was a summary
  DeviceSeries series_;  // records, times, gaps and summaries so far
  std::vector<Sample> samples_;  // every record while they are few
  std::vector<Bucket> buckets_;
  std::int64_t bucket_seconds_ = 1;
};

}  // namespace loophost
