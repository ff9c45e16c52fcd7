#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host_program/history/summaries/summaries.h"

namespace {

using loophost::OpenSpans;
using loophost::StoredValues;
using loophost::SummaryBuilder;
using loophost::SummarySpan;

constexpr std::int64_t kHour = 1797840000;  // on the hour
constexpr unsigned kDevices = 40;

// Values that tie now and then (the first in storing order must win) and
// that no sum adds exactly; input 3 NaN (NULL) now and then.
StoredValues ValuesAt(unsigned data_id, std::int64_t seconds) {
  StoredValues values;
  for (unsigned k = 0; k < loophost::kValueCount; ++k)
    values[k] = static_cast<float>(std::round(4 * std::sin(seconds * 0.013 + k + data_id)) / 4 + 0.1 * k);
  if ((seconds + data_id) % 35 == 0) values[3].reset();
  return values;
}

using SpanKey = std::tuple<unsigned, std::int64_t, std::int64_t>;  // data id, span, start

// Each input's figures as text, for comparing and printing.
std::string Figures(const SummaryBuilder& summary) {
  std::string text;
  char input[160];
  for (const loophost::InputSummary& in : summary.Inputs()) {
    std::snprintf(input, sizeof input, "[%lld %.17g %.17g %.17g %lld %lld]", static_cast<long long>(in.count),
                  in.min, in.max, in.total, static_cast<long long>(in.min_seconds),
                  static_cast<long long>(in.max_seconds));
    text += input;
  }
  return text;
}

// A store's raw rows in storing order and its summaries, with its
// transactions, counting the rows read back.
class RawRows final : public loophost::StoredSpans {
 public:
  struct Row {
    unsigned data_id;
    std::int64_t seconds;
  };

  std::optional<std::int64_t> LatestRecordSeconds(unsigned data_id) override {
    std::optional<std::int64_t> latest;
    for (const Row& row : rows_)
      if (row.data_id == data_id && (!latest || row.seconds > *latest)) latest = row.seconds;
    return latest;
  }
  SummaryBuilder ReadSpan(const SummarySpan& span) override {
    SummaryBuilder summary;
    for (const Row& row : rows_)
      if (row.data_id == span.data_id && row.seconds >= span.start && row.seconds < span.start + span.span) {
        summary.Add(row.seconds, ValuesAt(row.data_id, row.seconds));
        ++rows_read_;
      }
    hours_read_ += span.span == 3600;
    return summary;
  }
  void WriteSpans(const std::vector<loophost::ClosedSpan>& spans) override {
    for (const loophost::ClosedSpan& closed : spans) {
      const SpanKey key{closed.span.data_id, closed.span.span, closed.span.start};
      if (closed.summary.Empty())
        summaries_.erase(key);
      else
        summaries_[key] = Figures(closed.summary);
    }
  }

  // The store's steps around OpenSpans, as both stores take them.
  void Begin() {
    committed_rows_ = rows_.size();
    committed_summaries_ = summaries_;
    spans_->Begin(*this);
  }
  void Add(unsigned data_id, std::int64_t seconds) {
    spans_->Add(data_id, seconds, ValuesAt(data_id, seconds), *this);
    rows_.push_back({data_id, seconds});
  }
  void Commit() {
    spans_->WriteClosed(*this);
    spans_->Commit();
  }
  void Rollback() {
    spans_->Rollback();
    rows_.resize(committed_rows_);
    summaries_ = committed_summaries_;
  }
  // Opened anew: nothing folded in memory.
  void Restart() { spans_ = std::make_unique<OpenSpans>(); }

  // What each span before a device's latest one must hold: its raw rows
  // folded in storing order.
  std::map<SpanKey, std::string> Expected() const {
    std::map<SpanKey, SummaryBuilder> folded;
    std::map<unsigned, std::int64_t> latest;
    for (const Row& row : rows_) {
      for (const std::int64_t span : loophost::kSummarySpans)
        folded[{row.data_id, span, loophost::SpanStart(row.seconds, span)}].Add(
            row.seconds, ValuesAt(row.data_id, row.seconds));
      latest[row.data_id] = std::max(latest[row.data_id], row.seconds);
    }
    std::map<SpanKey, std::string> expected;
    for (const auto& [key, summary] : folded)
      if (std::get<2>(key) < loophost::SpanStart(latest[std::get<0>(key)], std::get<1>(key)))
        expected[key] = Figures(summary);
    return expected;
  }
  const std::map<SpanKey, std::string>& Summaries() const { return summaries_; }
  std::size_t RowsRead() const { return rows_read_; }
  std::size_t HoursRead() const { return hours_read_; }

 private:
  std::unique_ptr<OpenSpans> spans_ = std::make_unique<OpenSpans>();
  std::vector<Row> rows_;
  std::size_t committed_rows_ = 0;
  std::map<SpanKey, std::string> summaries_;
  std::map<SpanKey, std::string> committed_summaries_;
  std::size_t rows_read_ = 0;
  std::size_t hours_read_ = 0;
};

// One transaction after the restart: the first `devices` every 5 s from
// `from` to `to` (seconds into the hour), perhaps rolled back once first.
struct Transaction {
  unsigned devices;
  std::int64_t from;
  std::int64_t to;
  bool rolled_back_first;
};

struct Case {
  const char* name;
  std::vector<Transaction> transactions;
};

void PrintTo(const Case& one, std::ostream* out) { *out << one.name; }

const Case kCases[] = {
    {"TheHoursAreFoldedBetweenCommitsAndCloseLater",
     {{kDevices, 3000, 3000, false}, {kDevices, 3005, 3100, false}, {kDevices, 3105, 3660, false}}},
    {"AnHourThatClosesBeforeItIsFoldedIsReadWholeThen", {{kDevices, 3000, 3660, false}}},
    {"RolledBackTransactionsAreUndoneAndDoneAgain",
     {{kDevices, 3000, 3010, true}, {kDevices, 3015, 3300, true}, {kDevices, 3305, 3700, true}}},
    {"DevicesFirstSeenInDifferentTransactions",
     {{kDevices / 2, 3000, 3000, false}, {kDevices, 3005, 3010, true}, {kDevices, 3015, 3605, false}}},
};

class OpenSpansRestart : public ::testing::TestWithParam<Case> {};

// Devices polled every 5 s, opened anew 50 minutes into an hour: the first
// transaction reads no device's whole open hour, only its open minute
// (12 rows), and yet every closed span is its raw rows folded in storing
// order, to the last bit of the sums.
TEST_P(OpenSpansRestart, TheFirstCommitReadsOnlyOpenMinutesAndEverySpanIsItsRawRows) {
  RawRows store;
  store.Begin();
  for (std::int64_t at = kHour - 600; at < kHour + 3000; at += 5)
    for (unsigned data_id = 1; data_id <= kDevices; ++data_id) store.Add(data_id, at);
  store.Commit();
  store.Restart();
  const std::size_t rows_before = store.RowsRead();
  const std::size_t hours_before = store.HoursRead();
  bool first = true;
  for (const Transaction& transaction : GetParam().transactions) {
    for (int attempt = transaction.rolled_back_first ? 0 : 1; attempt < 2; ++attempt) {
      store.Begin();
      for (std::int64_t at = kHour + transaction.from; at <= kHour + transaction.to; at += 5)
        for (unsigned data_id = 1; data_id <= transaction.devices; ++data_id) store.Add(data_id, at);
      if (attempt == 0) {
        store.Rollback();
        continue;
      }
      store.Commit();
    }
    if (first && transaction.to < 3600) {
      EXPECT_EQ(store.HoursRead() - hours_before, 0u);
      EXPECT_LE(store.RowsRead() - rows_before,
                12u * transaction.devices * (transaction.rolled_back_first ? 2 : 1));
    }
    first = false;
  }
  EXPECT_EQ(store.Summaries(), store.Expected());
  // The hour of the restart closed for every device.
  std::size_t hours = 0;
  for (const auto& [key, figures] : store.Summaries())
    hours += std::get<1>(key) == 3600 && std::get<2>(key) == kHour;
  EXPECT_EQ(hours, kDevices);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenSpansRestart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
