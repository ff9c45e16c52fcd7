#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host_program/history/history_store.h"
#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/record/record_time.h"
#include "loop_record.h"
#include "scratch_directory.h"
#include "time_zone.h"
#include "received_record.h"

namespace {

using loophost::SqliteDatabase;
using loophost::SqliteStatement;

// Serves for its version-3 tables only; the fixture's own rows are deleted before the test's go
// in.
const std::string kVersion3File =
    (std::filesystem::path(HISTORY_V1_FIXTURE).parent_path() / "history_v3.db").string();

constexpr std::int64_t kSpring = 1774746000;  // 2026-03-29 01:00:00Z: Berlin's clock 02:00 -> 03:00
constexpr std::int64_t kAutumn = 1792890000;  // 2026-10-25 01:00:00Z: Berlin's clock 03:00 -> 02:00

std::vector<unsigned char> RecordAt(const std::string& local) {
  std::tm fields{};
  strptime(local.c_str(), "%Y-%m-%d %H:%M:%S", &fields);
  unsigned char time[7];
  PackTime(fields, time);
  const float zeros[7] = {};
  return Record(0, zeros, time);
}

// A record's local time near each of Berlin's clock changes, with the
// instant it was stored at: the storing time picks the meaning.
TEST(HistoryTimes, ARecordTimeTheClockRepeatsOrSkipsTakesTheMeaningNearestItsStoring) {
  const TimeZoneScope zone("Europe/Berlin");
  struct Case {
    std::string local;
    std::int64_t stored;
    std::int64_t instant;
    std::string text;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"2026-10-25 02:30:00", kAutumn - 1795, kAutumn - 1800, "2026-10-25 02:30:00+02:00", "ambiguous"},
      {"2026-10-25 02:30:00", kAutumn + 1805, kAutumn + 1800, "2026-10-25 02:30:00+01:00", "ambiguous"},
      {"2026-10-25 03:30:00", kAutumn + 5405, kAutumn + 5400, "2026-10-25 03:30:00+01:00", std::nullopt},
      // A device still on winter time after the change; one already on it.
      {"2026-03-29 02:30:00", kSpring + 1805, kSpring + 1800, "2026-03-29 02:30:00+01:00", "skipped"},
      {"2026-03-29 02:30:00", kSpring - 1795, kSpring - 1800, "2026-03-29 02:30:00+02:00", "skipped"},
      {"2026-03-29 03:30:00", kSpring + 1805, kSpring + 1800, "2026-03-29 03:30:00+02:00", std::nullopt},
  };
  loophost::LocalClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local + " stored " + std::to_string(c.stored));
    const loophost::RecordTime time = loophost::ResolveRecordTime(clock, c.local, c.stored);
    EXPECT_EQ(time.seconds, c.instant);
    EXPECT_EQ(time.Text(), c.text);
    EXPECT_EQ(time.note, c.note);
  }
  const loophost::RecordTime no_date =
      loophost::ResolveRecordTime(clock, std::string("2026-02-30 12:00:00"), kSpring);
  EXPECT_EQ(no_date.Text(), "2026-02-30 12:00:00");
  EXPECT_FALSE(no_date.seconds);
  EXPECT_FALSE(loophost::ResolveRecordTime(clock, std::nullopt, kSpring).Text());
}

// A version-3 file written in Berlin through both changes of 2026: five
// minutes apart, records stamped by a device on the same clock. Its local
// texts alone repeat an hour in autumn; the order of storing tells them
// apart when the file migrates.
class ClockChangeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("history.db");
    std::filesystem::copy_file(kVersion3File, path_);
    SqliteDatabase db(path_, SqliteDatabase::Mode::kReadWriteCreate);
    db.Execute("DELETE FROM history");
    // The record is a single zero byte; the times are given as columns, in the form version 3
    // stores them, without an offset.
    SqliteStatement copy(db, "INSERT INTO history(data_id, model, record_time, stored_at, record, host)"
                             " VALUES(1001, 'zelk_loop_t_b', ?1, ?2, x'00', 'vm')");
    for (const std::int64_t change : {kSpring, kAutumn}) {
      // Both ends are included, which gives 7200 / 300 + 1 = 25 rows for each change and 50 in
      // all.
      for (std::int64_t at = change - 3600; at <= change + 3600; at += 300) {
        const std::string local = loophost::FormatLocal(at, "%Y-%m-%d %H:%M:%S");
        copy.Bind(1, local);
        copy.Bind(2, local);
        copy.Run();
        // Kept in the order of insertion, so instants_[i] is what the entry at position i must
        // come to.
        instants_.push_back(at);
      }
    }
  }

  // A member, so that Berlin's zone is in force while SetUp formats the texts and still is when
  // the test body starts.
  const TimeZoneScope zone_{"Europe/Berlin"};
  ScratchDirectory dir_;
  std::string path_;
  std::vector<std::int64_t> instants_;
};

TEST_F(ClockChangeFile, MigratesWithEveryInstantInStoringOrderAndReadsTheSameInAnotherZone) {
  loophost::OpenHistoryForWriting(path_, "vm").reset();
  const auto reader = loophost::OpenHistoryForReading(path_);
  const std::vector<loophost::HistoryEntry> entries = reader->History({});
  ASSERT_EQ(entries.size(), instants_.size());
  std::size_t ambiguous = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].stored_at);
    EXPECT_EQ(entries[i].stored_seconds, instants_[i]);
    EXPECT_EQ(entries[i].record_seconds, instants_[i]);
    // The text must carry the offset valid at that instant: the two rows at 02:00 in autumn differ
    // only in +02:00 and +01:00.
    EXPECT_EQ(entries[i].record_time, loophost::LocalTextWithOffset(instants_[i]));
    if (entries[i].record_time_note) {
      EXPECT_EQ(entries[i].record_time_note, "ambiguous");
      ++ambiguous;
    }
  }
  EXPECT_EQ(ambiguous, 24u);  // 02:00 to 02:55 twice; the spring's texts skip that hour

  // Read in New York, the same instants: times shown there, a range in its zone.
  const TimeZoneScope new_york("America/New_York");
  // The reader was opened under Berlin's zone and is used again here, so the texts it gives must
  // follow the zone in force at the time of the query.
  loophost::EntryFilter range;
  range.from = loophost::LocalClock().Seconds("2026-10-24 20:30:00");  // 02:30 CEST
  range.to = loophost::LocalClock().Seconds("2026-10-24 21:30:00");    // 02:30 CET
  const std::vector<loophost::HistoryEntry> selected = reader->History(range);
  // The range is an hour long and includes both ends: 3600 / 300 + 1 = 13. In Berlin's texts it
  // would start and end at the same 02:30.
  ASSERT_EQ(selected.size(), 13u);
  EXPECT_EQ(selected.front().stored_seconds, kAutumn - 1800);
  EXPECT_EQ(selected.front().record_time, "2026-10-24 20:30:00-04:00");
  EXPECT_EQ(selected.back().stored_at, "2026-10-24 21:30:00-04:00");
}

TEST_F(ClockChangeFile, AReaderOfTheUnmigratedFileTellsTheRepeatedHourApartByOrder) {
  const auto reader = loophost::OpenHistoryForReading(path_);
  const std::vector<loophost::HistoryEntry> entries = reader->History({});
  ASSERT_EQ(entries.size(), instants_.size());
  // The autumn's rows start at index 25. Up to index 36 they run from 02:00 to 02:55, then index
  // 37 says 02:00 again: that step back in the text is where the later meaning begins.
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].stored_seconds, instants_[i]) << i;
}

// What the store writes itself: every time with its offset, and the
// instants beside them; a record time of the repeated hour is noted.
TEST(HistoryTimes, TheStoreWritesTimesWithTheirOffsetsAndInstants) {
  const TimeZoneScope zone("Europe/Berlin");
  ScratchDirectory dir;
  const std::string path = dir.File("history.db");
  const std::int64_t before = std::time(nullptr);
  {
    const auto store = loophost::OpenHistoryForWriting(path, "desk");
    for (const char* local : {"2026-10-25 02:30:00", "2026-07-01 12:00:00"}) {
      const std::vector<unsigned char> record = RecordAt(local);
      store->AddHistory(ReceivedRecord(1001, "zelk_loop_t_b", record.data(), 39));
    }
    loophost::AlarmEntry alarm;
    alarm.kind = "change_report";
    alarm.signal = "loop_input_1";
    store->AddAlarm(alarm);
  }
  const std::int64_t after = std::time(nullptr);
  SqliteDatabase db(path, SqliteDatabase::Mode::kReadOnly);
  SqliteStatement history(db, "SELECT record_time, record_seconds, record_time_note, stored_at,"
                              " stored_seconds, unixepoch(stored_at) FROM history ORDER BY id");
  ASSERT_TRUE(history.Step());
  // Stored long after the autumn's change: its later meaning.
  EXPECT_EQ(history.Text(0), "2026-10-25 02:30:00+01:00");
  EXPECT_EQ(history.Int(1), kAutumn + 1800);
  EXPECT_EQ(history.Text(2), "ambiguous");
  EXPECT_GE(history.Int(4), before);
  EXPECT_LE(history.Int(4), after);
  EXPECT_EQ(history.Int(5), history.Int(4));
  EXPECT_EQ(history.Text(3), loophost::LocalTextWithOffset(history.Int(4)));
  ASSERT_TRUE(history.Step());
  EXPECT_EQ(history.Text(0), "2026-07-01 12:00:00+02:00");
  EXPECT_TRUE(history.IsNull(2));
  SqliteStatement alarms(db, "SELECT stored_at, stored_seconds, unixepoch(stored_at) FROM alarms");
  ASSERT_TRUE(alarms.Step());
  EXPECT_EQ(alarms.Int(1), alarms.Int(2));
  EXPECT_EQ(alarms.Text(0), loophost::LocalTextWithOffset(alarms.Int(1)));
}

}  // namespace
