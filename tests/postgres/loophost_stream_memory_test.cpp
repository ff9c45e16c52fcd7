#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peak_memory.h"
#include "postgres_test.h"

namespace {

class StreamingPostgresReaders : public PostgresTest {
 protected:
  void SetUp() override {
    if (kPeakUnmeasurable) GTEST_SKIP() << kPeakUnmeasurable;  // before a server is started for nothing
    PostgresTest::SetUp();
  }

  // The columns of `table` but its id, a copy n later by its spacings: its
  // times moved and its sequence within the run new.
  std::string Columns(const std::string& table, bool later) const {
    std::string columns;
    for (const auto& row : server_->Query("history",
                                          "SELECT column_name FROM information_schema.columns"
                                          " WHERE table_name = '" +
                                              table + "' ORDER BY ordinal_position")) {
      const std::string& name = row.at(0);
      if (name == "id") continue;
      std::string value = name;
      if (later && (name == "record_time" || name == "stored_at"))
        value = name + " + n * interval '" + std::to_string(kEntrySpacing) + " seconds'";
      if (later && name == "sequence") value = "sequence + n";
      columns += (columns.empty() ? "" : ", ") + value;
    }
    return columns;
  }

  // As the SQLite test: the seed copied kStreamedEntries times, no summary rows.
  void Multiply() const {
    for (const std::string table : {"history", "alarms"})
      server_->Query("history", "INSERT INTO " + table + "(" + Columns(table, false) + ") SELECT " +
                                    Columns(table, true) + " FROM " + table + ", generate_series(1, " +
                                    std::to_string(kStreamedEntries - 1) + ") AS n WHERE id = 1");
    server_->Query("history", "DELETE FROM summaries");
  }
};

TEST_F(StreamingPostgresReaders, EveryFormOfAPostgresHistoryTooLargeToHoldStaysUnder64MiB) {
  WriteSeed(uri_, 1766300400);
  Multiply();
  ExpectEveryFormUnderTheLimit(LOOPHOST_PATH, uri_);
}

}  // namespace
