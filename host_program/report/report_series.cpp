#include "host_program/report/report_series.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace loophost {
namespace {

// A NaN extreme means none yet, so the first finite value replaces it. The comparison is strict:
// of equal values the earliest added keeps its time.
void Include(float value, std::int64_t time, float& extreme, std::int64_t& at, bool lower) {
  if (!std::isfinite(value)) return;
  if (std::isnan(extreme) || (lower ? value < extreme : value > extreme)) {
    extreme = value;
    at = time;
  }
}

}  // namespace

bool SeriesBuilder::GapBefore(std::int64_t time, std::int64_t next) {
  const bool after_gap = series_.records > 0 && time - reach_ > gap_seconds_;
  if (after_gap) series_.gaps.push_back({series_.last, next});
  return after_gap;
}

void SeriesBuilder::Add(std::int64_t time, const std::array<float, kValueCount>& values) {
  const bool after_gap = GapBefore(time, time);
  after_summary_ = false;
  if (series_.records == 0) series_.first = time;
  series_.last = time;
  reach_ = time;
  ++series_.records;
  for (unsigned k = 0; k < kValueCount; ++k) {
    ValueSummary& summary = series_.values[k];
    std::int64_t unused = 0;
    Include(values[k], time, summary.min, unused, true);
    Include(values[k], time, summary.max, unused, false);
    summary.last = values[k];
  }
  const Sample sample{time, values, after_gap};
  AddToBuckets(sample);
  if (series_.records <= kMaxPointsPerLine) {
    samples_.push_back(sample);
  } else if (!samples_.empty()) {
    samples_.clear();
    samples_.shrink_to_fit();
  }
}

std::vector<Gap> SpanGaps(const std::vector<std::int64_t>& starts, std::int64_t span,
                          std::int64_t gap_seconds) {
  std::vector<Gap> gaps;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const std::int64_t end = starts[i - 1] + span - 1;  // the latest a record before may be
    if (starts[i] - end > gap_seconds) gaps.push_back({end, starts[i]});
  }
  return gaps;
}

void SeriesBuilder::AddSummary(const SpanSummary& summary, const std::vector<Gap>* finer_gaps) {
  struct Point {
    std::int64_t time;
    unsigned k;
    bool lower;
    float value;
  };
  std::vector<Point> extremes;
  std::int64_t records = 0;
  for (unsigned k = 0; k < kValueCount; ++k) {
    const InputSummary& input = summary.inputs[k];
    records = std::max(records, input.count);
    if (input.count == 0) continue;
    extremes.push_back({input.min_seconds, k, true, static_cast<float>(input.min)});
    extremes.push_back({input.max_seconds, k, false, static_cast<float>(input.max)});
  }
  series_.summary_span = summary.span;
  if (extremes.empty()) return;  // no finite value, so no time either
  std::sort(extremes.begin(), extremes.end(), [](const Point& a, const Point& b) { return a.time < b.time; });
  bool after_gap = false;
  if (finer_gaps && after_summary_) {
    series_.gaps.insert(series_.gaps.end(), finer_gaps->begin(), finer_gaps->end());
    after_gap = !finer_gaps->empty();
  } else {
    after_gap = GapBefore(summary.start, extremes.front().time);
  }
  after_summary_ = true;
  if (series_.records == 0) series_.first = extremes.front().time;
  series_.last = extremes.back().time;
  reach_ = summary.start + summary.span - 1;
  series_.records += static_cast<std::size_t>(records);
  // Only a record tells an input's last value.
  for (ValueSummary& value : series_.values) value.last = std::numeric_limits<float>::quiet_NaN();
  for (const Point& extreme : extremes) {
    ValueSummary& value = series_.values[extreme.k];
    std::int64_t unused = 0;
    Include(extreme.value, extreme.time, extreme.lower ? value.min : value.max, unused, extreme.lower);
    Bucket& bucket = BucketAt(extreme.time, after_gap && &extreme == &extremes.front());
    auto& into = extreme.lower ? bucket.min[extreme.k] : bucket.max[extreme.k];
    Include(extreme.value, extreme.time, into.value, into.time, extreme.lower);
    if (buckets_.size() > kMaxBuckets) WidenBuckets();
  }
  if (!samples_.empty()) {
    samples_.clear();
    samples_.shrink_to_fit();
  }
}

SeriesBuilder::Bucket& SeriesBuilder::BucketAt(std::int64_t time, bool after_gap) {
  // Records out of time order (a clock set back) join the newest bucket.
  std::int64_t index = (time - series_.first) / bucket_seconds_;
  if (!buckets_.empty()) index = std::max(index, buckets_.back().index);
  if (buckets_.empty() || buckets_.back().index != index) {
    buckets_.push_back({});
    buckets_.back().index = index;
    buckets_.back().after_gap = after_gap;
  }
  return buckets_.back();
}

void SeriesBuilder::AddToBuckets(const Sample& sample) {
  Bucket& bucket = BucketAt(sample.time, sample.after_gap);
  for (unsigned k = 0; k < kValueCount; ++k) {
    Include(sample.values[k], sample.time, bucket.min[k].value, bucket.min[k].time, true);
    Include(sample.values[k], sample.time, bucket.max[k].value, bucket.max[k].time, false);
  }
  if (buckets_.size() > kMaxBuckets) WidenBuckets();
}

// Doubles the width: each pair of neighbouring buckets becomes one.
void SeriesBuilder::WidenBuckets() {
  bucket_seconds_ *= 2;
  std::vector<Bucket> wider;
  for (Bucket& bucket : buckets_) {
    // Halving the index matches dividing by the doubled width, as indexes are never negative:
    // offset 13 at width 2 is index 6, and both 6 / 2 and 13 / 4 give 3.
    bucket.index /= 2;
    if (wider.empty() || wider.back().index != bucket.index) {
      wider.push_back(bucket);
      continue;
    }
    Bucket& into = wider.back();
    for (unsigned k = 0; k < kValueCount; ++k) {
      Include(bucket.min[k].value, bucket.min[k].time, into.min[k].value, into.min[k].time, true);
      Include(bucket.max[k].value, bucket.max[k].time, into.max[k].value, into.max[k].time, false);
    }
  }
  buckets_ = std::move(wider);
}

DeviceSeries SeriesBuilder::Finish() const {
  DeviceSeries series = series_;
  for (unsigned k = 0; k < kValueCount; ++k) {
    std::vector<LinePoint>& line = series.lines[k];
    bool broken = true;  // the next point starts a segment
    const auto add = [&](std::int64_t time, float value, bool after_gap) {
      if (!std::isfinite(value)) {
        broken = true;
        return;
      }
      line.push_back({time, value, broken || after_gap});
      broken = false;
    };
    if (series.records <= kMaxPointsPerLine && series.summary_span == 0) {
      for (const Sample& sample : samples_) add(sample.time, sample.values[k], sample.after_gap);
      continue;
    }
    series.bucket_seconds = bucket_seconds_;
    for (const Bucket& bucket : buckets_) {
      const Extreme& min = bucket.min[k];
      const Extreme& max = bucket.max[k];
      if (std::isnan(min.value)) {
        broken = true;
        continue;
      }
      const bool min_first = min.time <= max.time;
      const Extreme& earlier = min_first ? min : max;
      const Extreme& later = min_first ? max : min;
      add(earlier.time, earlier.value, bucket.after_gap);
      add(later.time, later.value, false);
    }
  }
  return series;
}

}  // namespace loophost
